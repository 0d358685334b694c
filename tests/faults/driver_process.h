// Runs kem-save-driver, the window pressing "Записать" in a loop, as a child process that a
// test can kill, run twice at once, or start as another user or under a file-size limit.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace kem::test {

struct DriverRun {
    std::string settingsPath;             // RDS_DLL_INI of the driver
    char first = 'A';                     // configuration of the first press
    long rounds = 1;                      // 0: until killed
    std::string stderrPath;               // the driver's standard error goes here
    std::string runtimeDir;               // XDG_RUNTIME_DIR of the driver; made private to its user
    std::optional<uid_t> user;            // run as this user and group id (needs root)
    std::optional<rlim_t> fileSizeLimit;  // RLIMIT_FSIZE in bytes, with SIGXFSZ ignored
};

class DriverProcess {
public:
    using Timeout = std::chrono::milliseconds;
    static constexpr Timeout kDefaultTimeout{20000};

    // Starts the driver; throws std::runtime_error when it can't.
    explicit DriverProcess(const DriverRun& run);
    // Kills the driver with SIGKILL when it still runs, and reaps it.
    ~DriverProcess();
    DriverProcess(const DriverProcess&) = delete;
    DriverProcess& operator=(const DriverProcess&) = delete;

    [[nodiscard]] pid_t pid() const { return pid_; }

    // The next line of standard output, without its newline; nothing when none came in time or
    // the output ended.
    std::optional<std::string> readLine(Timeout timeout = kDefaultTimeout);
    // Reads lines until one starts with `prefix`; returns it.
    std::optional<std::string> waitForLine(const std::string& prefix,
                                           Timeout timeout = kDefaultTimeout);
    // Every line until the output ends (the driver ended) or `timeout` passes.
    std::vector<std::string> readRemainingLines(Timeout timeout = kDefaultTimeout);

    void kill(int signal) const;
    // The wait status once the driver ended; nothing when it still runs after `timeout`.
    std::optional<int> wait(Timeout timeout = kDefaultTimeout);

private:
    pid_t pid_ = -1;
    int stdoutFd_ = -1;
    std::string buffered_;
    bool ended_ = false;
    std::optional<int> waitStatus_;
};

}  // namespace kem::test
