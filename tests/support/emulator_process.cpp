#include "emulator_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <utility>

#include "child_exit.h"
#include "numbers.h"
#include "temp_dir.h"

extern char** environ;

namespace kem::test {
namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kPollInterval = std::chrono::milliseconds(5);

std::runtime_error spawnError(const std::string& what, int error) {
    return std::runtime_error("rds-emulator: " + what + ": " + std::strerror(error));
}

int hexDigit(char c) {
    if (const int value = text::hexDigit(c); value >= 0)
        return value;
    throw std::invalid_argument(std::string("not a hex digit: ") + c);
}

// Starts the emulator with `args` after its path, standard output on `outFd` and standard
// error into the file `errPath`, opened with `errFlags`; returns the posix_spawn error.
int spawnEmulator(std::vector<std::string> args, int outFd, const std::string& errPath,
                  int errFlags, pid_t& pid) {
    args.insert(args.begin(), KEM_EMULATOR_PATH);
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, outFd, STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath.c_str(),
                                     O_WRONLY | O_CREAT | errFlags, 0644);
    const int error = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return error;
}

}  // namespace

std::optional<int> runEmulator(const std::vector<std::string>& args, int outFd,
                               const std::string& errPath, std::chrono::milliseconds timeout) {
    pid_t pid = -1;
    if (spawnEmulator(args, outFd, errPath, O_TRUNC, pid) != 0)
        return std::nullopt;
    const std::optional<int> status = waitForExit(pid, timeout);
    if (!status)
        killAndReap(pid);
    return status;
}

std::optional<int> runEmulator(const std::vector<std::string>& args, const std::string& outPath,
                               const std::string& errPath, std::chrono::milliseconds timeout) {
    const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (out < 0)
        return std::nullopt;
    const std::optional<int> status = runEmulator(args, out, errPath, timeout);
    ::close(out);
    return status;
}

long long EmulatorState::number(const std::string& key) const {
    const std::string& text = at(key);
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const std::string digits = hex ? text.substr(2) : text;
    std::size_t used = 0;
    const long long value = std::stoll(digits, &used, hex ? 16 : 10);
    if (used != digits.size())
        throw std::invalid_argument(key + " is no number: " + text);
    return value;
}

double EmulatorState::seconds(const std::string& key) const {
    const std::string& text = at(key);
    std::size_t used = 0;
    const double value = std::stod(text, &used);
    if (used != text.size())
        throw std::invalid_argument(key + " is no time: " + text);
    return value;
}

std::string EmulatorState::bytes(const std::string& key) const {
    const std::string& hex = at(key);
    if (hex.size() % 2 != 0)
        throw std::invalid_argument(key + " has an odd count of digits");
    std::string out;
    for (std::size_t i = 0; i < hex.size(); i += 2)
        out += static_cast<char>(hexDigit(hex[i]) * 16 + hexDigit(hex[i + 1]));
    return out;
}

EmulatorState parseEmulatorState(const std::string& text) {
    EmulatorState state;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        const auto equals = line.find('=');
        if (equals == std::string::npos)
            continue;
        state.values[line.substr(0, equals)] = line.substr(equals + 1);
    }
    return state;
}

double monotonicSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

EmulatorProcess::EmulatorProcess(const std::string& folder, std::vector<std::string> extraArgs)
    : folder_(folder),
      linkPath_(folder + "/encoder"),
      logPath_(folder + "/emulator.log"),
      statePath_(folder + "/emulator.state"),
      stderrPath_(folder + "/emulator.stderr") {
    std::vector<std::string> args = {"--link", linkPath_, "--log", logPath_, "--state", statePath_};
    args.insert(args.end(), extraArgs.begin(), extraArgs.end());
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0)
        throw spawnError("pipe", errno);
    const int error = spawnEmulator(std::move(args), out[1], stderrPath_, O_APPEND, pid_);
    ::close(out[1]);
    stdoutFd_ = out[0];
    if (error != 0) {
        ::close(stdoutFd_);
        throw spawnError(std::string("cannot start ") + KEM_EMULATOR_PATH, error);
    }
    try {
        waitForReady(kDefaultTimeout);
    } catch (...) {
        killAndReap(pid_);
        ::close(stdoutFd_);
        throw;
    }
}

EmulatorProcess::~EmulatorProcess() {
    if (!waitStatus_) {
        kill(SIGTERM);
        if (!wait(kDefaultTimeout))
            killAndReap(pid_);
    }
    ::close(stdoutFd_);
}

void EmulatorProcess::waitForReady(Timeout timeout) {
    const auto deadline = Clock::now() + timeout;
    std::string received;
    for (;;) {
        if (const auto newline = received.find('\n'); newline != std::string::npos) {
            const std::string line = received.substr(0, newline);
            const std::string prefix = "ready ";
            if (line.rfind(prefix, 0) != 0)
                throw std::runtime_error("rds-emulator printed '" + line + "' instead of ready");
            linkPath_ = line.substr(prefix.size());
            output_ = received.substr(newline + 1);
            return;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            throw std::runtime_error("rds-emulator not ready in time; stderr: " + standardError());
        pollfd fd{stdoutFd_, POLLIN, 0};
        const int ready = ::poll(&fd, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            continue;
        char buffer[256];
        const ssize_t n = ::read(stdoutFd_, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            throw std::runtime_error("rds-emulator ended before it was ready; stderr: " +
                                     standardError());
        received.append(buffer, static_cast<std::size_t>(n));
    }
}

std::string EmulatorProcess::standardError() const {
    return readFile(stderrPath_);
}

std::string EmulatorProcess::readOutput(Timeout timeout) {
    const auto deadline = Clock::now() + timeout;
    while (!outputEnded_) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            break;
        pollfd fd{stdoutFd_, POLLIN, 0};
        const int ready = ::poll(&fd, 1, static_cast<int>(left.count()));
        if (ready <= 0)
            continue;
        char buffer[4096];
        const ssize_t n = ::read(stdoutFd_, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            outputEnded_ = true;
            break;
        }
        output_.append(buffer, static_cast<std::size_t>(n));
    }
    return output_;
}

EmulatorState EmulatorProcess::state() const {
    return parseEmulatorState(readFile(statePath_));
}

std::optional<EmulatorState> EmulatorProcess::waitForState(
    const std::function<bool(const EmulatorState&)>& holds, Timeout timeout) const {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        EmulatorState snapshot = state();
        if (holds(snapshot))
            return snapshot;
        if (Clock::now() >= deadline)
            return std::nullopt;
        std::this_thread::sleep_for(kPollInterval);
    }
}

std::optional<EmulatorState> EmulatorProcess::waitForCommands(long long count,
                                                              Timeout timeout) const {
    return waitForState(
        [count](const EmulatorState& s) {
            return s.has("commands") && s.number("commands") >= count;
        },
        timeout);
}

std::vector<std::string> EmulatorProcess::logLines() const {
    std::vector<std::string> lines;
    std::istringstream text(readFile(logPath_));
    std::string line;
    while (std::getline(text, line))
        lines.push_back(line);
    return lines;
}

std::optional<std::string> EmulatorProcess::waitForLogLine(const std::string& text,
                                                           Timeout timeout) const {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        for (const std::string& line : logLines())
            if (line.find(text) != std::string::npos)
                return line;
        if (Clock::now() >= deadline)
            return std::nullopt;
        std::this_thread::sleep_for(kPollInterval);
    }
}

void EmulatorProcess::kill(int signal) const {
    // Once reaped, the pid may belong to someone else.
    if (!waitStatus_)
        ::kill(pid_, signal);
}

std::optional<int> EmulatorProcess::wait(Timeout timeout) {
    if (!waitStatus_)
        waitStatus_ = waitForExit(pid_, timeout);
    return waitStatus_;
}

int EmulatorProcess::terminate(Timeout timeout) {
    kill(SIGTERM);
    const std::optional<int> status = wait(timeout);
    if (!status || !WIFEXITED(*status))
        return -1;
    return WEXITSTATUS(*status);
}

bool EmulatorProcess::running() {
    return !wait(Timeout{0});
}

}  // namespace kem::test
