#include "driver_process.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "child_exit.h"

extern char** environ;

namespace kem::test {
namespace {

using Clock = std::chrono::steady_clock;

// The child's environment: ours, with the settings file and the runtime folder its own (ours
// may belong to another user).
std::vector<std::string> childEnvironment(const DriverRun& run) {
    std::vector<std::string> env;
    for (char** entry = environ; *entry; ++entry) {
        const std::string text = *entry;
        if (text.starts_with("RDS_DLL_INI=") || text.starts_with("XDG_RUNTIME_DIR=") ||
            (run.user && text.starts_with("HOME=")))
            continue;
        env.push_back(text);
    }
    env.push_back("RDS_DLL_INI=" + run.settingsPath);
    env.push_back("XDG_RUNTIME_DIR=" + run.runtimeDir);
    // Another user's program looks for its caches in a home of its own.
    if (run.user)
        env.push_back("HOME=" + run.runtimeDir);
    return env;
}

// Qt wants the runtime folder owned by the user and closed to others.
void makeRuntimeDir(const DriverRun& run) {
    if (::mkdir(run.runtimeDir.c_str(), 0700) != 0 && errno != EEXIST)
        throw std::runtime_error("cannot make " + run.runtimeDir);
    if (run.user && ::chown(run.runtimeDir.c_str(), *run.user, *run.user) != 0)
        throw std::runtime_error("cannot give " + run.runtimeDir + " to the driver's user");
}

[[noreturn]] void failInChild(const char* what) {
    // Only async-signal-safe calls between fork and exec.
    const char prefix[] = "kem-save-driver not started: ";
    [[maybe_unused]] ssize_t n = ::write(STDERR_FILENO, prefix, sizeof prefix - 1);
    n = ::write(STDERR_FILENO, what, std::strlen(what));
    n = ::write(STDERR_FILENO, "\n", 1);
    ::_exit(127);
}

}  // namespace

// Another user may not reach the build folder (a clone under a closed home): the driver and
// the encoder library it loads are copied into the runtime folder, which that user owns.
std::string driverFor(const DriverRun& run, std::vector<std::string>& env) {
    if (!run.user)
        return KEM_SAVE_DRIVER_PATH;
    namespace fs = std::filesystem;
    const fs::path bin = fs::path(run.runtimeDir) / "bin";
    fs::create_directories(bin);
    fs::permissions(bin, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                             fs::perms::others_read | fs::perms::others_exec);
    const fs::path driver = bin / fs::path(KEM_SAVE_DRIVER_PATH).filename();
    const fs::path library = fs::path(KEM_RDS_DLL_PATH);
    fs::copy_file(KEM_SAVE_DRIVER_PATH, driver, fs::copy_options::overwrite_existing);
    fs::copy_file(library, bin / library.filename(), fs::copy_options::overwrite_existing);
    // The copied library, found before the build folder the driver was linked against.
    env.push_back("LD_LIBRARY_PATH=" + bin.string());
    return driver.string();
}

DriverProcess::DriverProcess(const DriverRun& run) {
    makeRuntimeDir(run);
    std::vector<std::string> env = childEnvironment(run);
    std::vector<std::string> args = {driverFor(run, env), "--first", std::string(1, run.first),
                                     "--rounds", std::to_string(run.rounds)};
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& entry : env)
        envp.push_back(entry.data());
    envp.push_back(nullptr);

    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    const int err = ::open(run.stderrPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (err < 0) {
        ::close(out[0]);
        ::close(out[1]);
        throw std::runtime_error("cannot open " + run.stderrPath);
    }
    pid_ = ::fork();
    if (pid_ == 0) {
        if (::dup2(out[1], STDOUT_FILENO) < 0 || ::dup2(err, STDERR_FILENO) < 0)
            failInChild("dup2");
        if (run.fileSizeLimit) {
            // Ignored, not handled: the disposition survives exec, and a write beyond the limit
            // then fails with EFBIG as on a full disk instead of killing the writer.
            ::signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{*run.fileSizeLimit, *run.fileSizeLimit};
            if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
                failInChild("setrlimit");
        }
        if (run.user) {
            if (::setgroups(0, nullptr) != 0 || ::setgid(*run.user) != 0 ||
                ::setuid(*run.user) != 0)
                failInChild("setuid");
        }
        ::execve(argv[0], argv.data(), envp.data());
        failInChild("execve");
    }
    ::close(out[1]);
    ::close(err);
    stdoutFd_ = out[0];
    if (pid_ < 0) {
        ::close(stdoutFd_);
        throw std::runtime_error("fork failed");
    }
}

DriverProcess::~DriverProcess() {
    if (!waitStatus_)
        killAndReap(pid_);
    ::close(stdoutFd_);
}

std::optional<std::string> DriverProcess::readLine(Timeout timeout) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        if (const auto newline = buffered_.find('\n'); newline != std::string::npos) {
            std::string line = buffered_.substr(0, newline);
            buffered_.erase(0, newline + 1);
            return line;
        }
        if (ended_)
            return std::nullopt;
        // A timeout of 0 still takes what is there.
        const auto left =
            std::max(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()),
                     Timeout(0));
        pollfd fd{stdoutFd_, POLLIN, 0};
        const int ready = ::poll(&fd, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return std::nullopt;
        char buffer[4096];
        const ssize_t n = ::read(stdoutFd_, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ended_ = true;
            continue;
        }
        buffered_.append(buffer, static_cast<std::size_t>(n));
    }
}

std::optional<std::string> DriverProcess::waitForLine(const std::string& prefix, Timeout timeout) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        std::optional<std::string> line = readLine(std::max(left, Timeout(0)));
        if (!line || line->starts_with(prefix))
            return line;
    }
}

std::vector<std::string> DriverProcess::readRemainingLines(Timeout timeout) {
    const auto deadline = Clock::now() + timeout;
    std::vector<std::string> lines;
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        std::optional<std::string> line = readLine(std::max(left, Timeout(0)));
        if (!line)
            return lines;
        lines.push_back(std::move(*line));
    }
}

void DriverProcess::kill(int signal) const {
    ::kill(pid_, signal);
}

std::optional<int> DriverProcess::wait(Timeout timeout) {
    if (!waitStatus_)
        waitStatus_ = waitForExit(pid_, timeout);
    return waitStatus_;
}

}  // namespace kem::test
