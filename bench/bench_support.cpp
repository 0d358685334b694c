#include "bench_support.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <stdexcept>

#include "rds_dll.h"

extern char** environ;

namespace kem::bench {
namespace {

std::string nameOf(const std::string& assignment) {
    return assignment.substr(0, assignment.find('='));
}

std::vector<std::string> mergedEnvironment(const std::vector<std::string>& overrides) {
    std::vector<std::string> merged;
    for (char** entry = environ; *entry; ++entry) {
        const std::string assignment = *entry;
        const bool replaced = std::any_of(overrides.begin(), overrides.end(), [&](const auto& o) {
            return nameOf(o) == nameOf(assignment);
        });
        if (!replaced)
            merged.push_back(assignment);
    }
    merged.insert(merged.end(), overrides.begin(), overrides.end());
    return merged;
}

std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> result;
    for (auto& text : texts)
        result.push_back(text.data());
    result.push_back(nullptr);
    return result;
}

double cpuSeconds(const rusage& usage) {
    const auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

}  // namespace

double median(std::vector<double> values) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

std::string format(const char* pattern, ...) {
    char buffer[512];
    va_list arguments;
    va_start(arguments, pattern);
    std::vsnprintf(buffer, sizeof buffer, pattern, arguments);
    va_end(arguments);
    return buffer;
}

void printRow(const Row& row) {
    std::printf("%s\t%s\t%s\t%s\t%s\n", row.measure.c_str(), row.value.c_str(),
                row.baseline.c_str(), row.ratio.c_str(), row.goal.c_str());
    std::fflush(stdout);
}

ChildProcess::ChildProcess(const Options& options) {
    // Everything the child needs is made before the fork: after it, only calls that are safe
    // in a copy of a process with threads.
    std::vector<std::string> arguments = options.arguments;
    std::vector<std::string> environment = mergedEnvironment(options.environment);
    const std::vector<char*> argv = pointers(arguments);
    const std::vector<char*> envp = pointers(environment);
    const int output =
        ::open(options.outputFile.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (output < 0)
        throw std::runtime_error("cannot open " + options.outputFile);

    pid_ = ::fork();
    if (pid_ == 0) {
        ::dup2(output, STDOUT_FILENO);
        ::dup2(output, STDERR_FILENO);
        for (const auto& [childFd, ourFd] : options.fds) {
            if (childFd == ourFd)
                ::fcntl(childFd, F_SETFD, 0);
            else
                ::dup2(ourFd, childFd);
        }
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(output);
    if (pid_ < 0)
        throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
}

ChildProcess::~ChildProcess() {
    if (!reaped_ && pid_ > 0) {
        kill(SIGKILL);
        wait();
    }
}

void ChildProcess::kill(int signal) const {
    if (!reaped_)
        ::kill(pid_, signal);
}

ChildProcess::End ChildProcess::wait() {
    End end;
    rusage usage{};
    while (::wait4(pid_, &end.status, 0, &usage) < 0 && errno == EINTR) {
    }
    reaped_ = true;
    end.cpuSeconds = cpuSeconds(usage);
    return end;
}

std::optional<std::string> LineReader::next(double timeoutSeconds) {
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                              std::chrono::duration<double>(timeoutSeconds));
    for (;;) {
        if (const auto end = buffer_.find('\n'); end != std::string::npos) {
            std::string line = buffer_.substr(0, end);
            buffer_.erase(0, end + 1);
            return line;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return std::nullopt;
        pollfd p{fd_, POLLIN, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return std::nullopt;
        char chunk[4096];
        const ssize_t n = ::read(fd_, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return std::nullopt;
        buffer_.append(chunk, static_cast<std::size_t>(n));
    }
}

Pipe::Pipe() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe2 failed");
    read = fds[0];
    write = fds[1];
}

Pipe::~Pipe() {
    if (read >= 0)
        ::close(read);
    closeWriteEnd();
}

void Pipe::closeWriteEnd() {
    if (write >= 0)
        ::close(write);
    write = -1;
}

void saveStationSettings(const std::string& port, const std::string& outputText) {
    SaveStIniFile(port.c_str(), 1);
    SaveStIniFile("KEM FM", 2);
    SaveStIniFile("C201", 3);
    SaveStIniFile(outputText.c_str(), 4);
    // TP, TA, MS, stereo, artificial head, compressed, no static PTY; PTY 10 (pop music);
    // AF 87.6, 98.0 and 101.5 MHz in 100 kHz; 1 s between steps of 4 characters, by count.
    constexpr std::pair<std::int32_t, std::int32_t> kNumbers[] = {
        {1, 1},   {2, 0},    {3, 1},     {4, 1},  {5, 0},  {6, 1},  {7, 1},  {8, 10},
        {9, 876}, {10, 980}, {11, 1015}, {13, 1}, {14, 4}, {15, 0}, {16, 0}, {17, 0}};
    for (const auto& [key, value] : kNumbers)
        SaveInIniFile(value, key);
}

void sendStationCommands(const std::string& outputText) {
    // TP, TA, MS, PTY, dynamic PTY, compressed, artificial head, stereo, seconds between PS
    // steps, characters per step: the settings above, as the window sends them.
    constexpr std::pair<std::uint8_t, std::uint8_t> kPairs[] = {
        {61, 1}, {62, 0}, {63, 1}, {64, 10}, {65, 1}, {66, 1}, {67, 0}, {68, 1}, {58, 1}, {59, 4}};
    for (const auto& [command, value] : kPairs) {
        RDSWrByte(command, 0);
        RDSWrByte(value, 0);
    }
    VaroLine(StrOutRDS(outputText.c_str()));
    RDSWrByte(60, 0);
    VaroAF(3, 1, 105, 140);  // 87.6, 98.0 and 101.5 MHz
    VaroPI(0xC201);
}

std::optional<long> peakResidentKiB(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stol(line.substr(6));
    return std::nullopt;
}

}  // namespace kem::bench
