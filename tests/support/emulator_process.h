// Runs the encoder emulator (rds-emulator) as a child process for a test.
//
// The emulator's link, log and state file live in a folder the test gives (usually a TempDir).
// The emulator writes a command's log line before its state file, and both before it answers a
// status query: once the state shows a command, its log line is there too.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kem::test {

// One snapshot of the emulator's state file (`key=value` lines).
struct EmulatorState {
    std::map<std::string, std::string> values;

    [[nodiscard]] bool has(const std::string& key) const { return values.count(key) != 0; }
    // The value's text; throws std::out_of_range when the key is missing.
    [[nodiscard]] const std::string& at(const std::string& key) const { return values.at(key); }
    // A whole number written in decimal, signed, or as 0x hex (pi, date_word); throws
    // std::out_of_range when the key is missing, std::invalid_argument when it is no number.
    [[nodiscard]] long long number(const std::string& key) const;
    // A time stamp (last_complete), in CLOCK_MONOTONIC seconds.
    [[nodiscard]] double seconds(const std::string& key) const;
    // A text written as hex bytes (text, pending_text), decoded.
    [[nodiscard]] std::string bytes(const std::string& key) const;
};

// Parses the text of a state file; lines without '=' are ignored.
[[nodiscard]] EmulatorState parseEmulatorState(const std::string& text);

// CLOCK_MONOTONIC in seconds, the clock of the emulator's stamps.
[[nodiscard]] double monotonicSeconds();

// Runs KEM_EMULATOR_PATH with `args` alone (for the tests of its command line) to its end, its
// standard output going to our descriptor `outFd` and its standard error to the file `errPath`.
// Returns its wait status, or nothing when it could not start or still ran after `timeout`
// (it is killed then).
[[nodiscard]] std::optional<int> runEmulator(
    const std::vector<std::string>& args, int outFd, const std::string& errPath,
    std::chrono::milliseconds timeout = std::chrono::seconds(10));
// The same with its standard output going to the file `outPath`.
[[nodiscard]] std::optional<int> runEmulator(
    const std::vector<std::string>& args, const std::string& outPath, const std::string& errPath,
    std::chrono::milliseconds timeout = std::chrono::seconds(10));

class EmulatorProcess {
public:
    using Timeout = std::chrono::milliseconds;
    static constexpr Timeout kDefaultTimeout{5000};

    // Starts KEM_EMULATOR_PATH with `--link <folder>/encoder --log <folder>/emulator.log
    // --state <folder>/emulator.state` and then `extraArgs` (a --link there replaces the
    // default one; --log and --state must not be given, nor `--groups -`, which moves the
    // `ready` line to standard error). Waits for the `ready` line; throws
    // std::runtime_error, with the emulator's standard error, when it doesn't come in time.
    explicit EmulatorProcess(const std::string& folder, std::vector<std::string> extraArgs = {});
    // Stops the emulator (SIGTERM, then SIGKILL after 5 s) and reaps it.
    ~EmulatorProcess();
    EmulatorProcess(const EmulatorProcess&) = delete;
    EmulatorProcess& operator=(const EmulatorProcess&) = delete;

    [[nodiscard]] pid_t pid() const { return pid_; }
    // The link the emulator reported in its `ready` line.
    [[nodiscard]] const std::string& linkPath() const { return linkPath_; }
    [[nodiscard]] const std::string& logPath() const { return logPath_; }
    [[nodiscard]] const std::string& statePath() const { return statePath_; }
    // What the emulator wrote on standard error so far (its log goes to logPath()).
    [[nodiscard]] std::string standardError() const;
    // What the emulator wrote on standard output after its ready line (the --monitor lines),
    // read until it ends (and so closes standard output) or `timeout` passes. Read it while
    // the emulator runs: the pipe holds only 64 KiB, and a full pipe holds a fast stream back.
    [[nodiscard]] std::string readOutput(Timeout timeout = kDefaultTimeout);

    // The state file as it is now.
    [[nodiscard]] EmulatorState state() const;
    // Waits until `holds` is true of the state file; returns the state that made it true, or
    // nothing when `timeout` passed first.
    [[nodiscard]] std::optional<EmulatorState> waitForState(
        const std::function<bool(const EmulatorState&)>& holds,
        Timeout timeout = kDefaultTimeout) const;
    // Waits until the emulator has taken at least `count` complete commands (status queries
    // included).
    [[nodiscard]] std::optional<EmulatorState> waitForCommands(
        long long count, Timeout timeout = kDefaultTimeout) const;

    // The log's lines, without their newlines.
    [[nodiscard]] std::vector<std::string> logLines() const;
    // Waits until some log line contains `text`; returns that line.
    [[nodiscard]] std::optional<std::string> waitForLogLine(
        const std::string& text, Timeout timeout = kDefaultTimeout) const;

    // Sends `signal` to the emulator.
    void kill(int signal) const;
    // Waits for the emulator to end; returns its wait status (as from waitpid), or nothing when
    // it still runs after `timeout`.
    std::optional<int> wait(Timeout timeout = kDefaultTimeout);
    // SIGTERM, then wait(); returns the exit code, or -1 when it ended otherwise or not in time.
    int terminate(Timeout timeout = kDefaultTimeout);
    [[nodiscard]] bool running();

private:
    void waitForReady(Timeout timeout);

    std::string folder_;
    std::string linkPath_;
    std::string logPath_;
    std::string statePath_;
    std::string stderrPath_;
    pid_t pid_ = -1;
    int stdoutFd_ = -1;
    std::string output_;  // standard output after the ready line
    bool outputEnded_ = false;
    std::optional<int> waitStatus_;
};

}  // namespace kem::test
