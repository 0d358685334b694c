// What the benchmarks share: medians, the rows of the one table that scripts/bench prints,
// and child processes started by fork and exec, so that a figure can count from the exec.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kem::bench {

// The middle value (the upper one of an even count); 0 for none.
[[nodiscard]] double median(std::vector<double> values);

// printf into a string.
[[nodiscard]] std::string format(const char* pattern, ...) __attribute__((format(printf, 1, 2)));

// One row of the table. Printed tab-separated on standard output; scripts/bench aligns the
// rows of every benchmark into one table. Details go to standard error.
struct Row {
    std::string measure;
    std::string value;     // of KEM_RDS, its window or its emulator
    std::string baseline;  // what the value is set against
    std::string ratio;
    std::string goal;
};
void printRow(const Row& row);

// A program started by fork and exec. Its standard output and error go to `outputFile`
// (appended), except where `fds` hands it one of ours.
class ChildProcess {
public:
    struct Options {
        std::vector<std::string> arguments;    // the program's path first
        std::vector<std::string> environment;  // NAME=value, over our own environment
        std::vector<std::pair<int, int>> fds;  // (the child's fd, our fd given to it)
        std::string outputFile = "/dev/null";
    };
    struct End {
        int status = 0;         // as from waitpid
        double cpuSeconds = 0;  // user and system time of the child
    };

    explicit ChildProcess(const Options& options);
    // Kills a child still running and reaps it.
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    [[nodiscard]] pid_t pid() const { return pid_; }
    void kill(int signal) const;
    // Waits for the child to end.
    End wait();

private:
    pid_t pid_ = -1;
    bool reaped_ = false;
};

// Reads a descriptor line by line, each read waiting at most a given time.
class LineReader {
public:
    explicit LineReader(int fd) : fd_(fd) {}
    // The next line without its newline; nothing at the end or after `timeoutSeconds`.
    std::optional<std::string> next(double timeoutSeconds);

private:
    int fd_;
    std::string buffer_;
};

// A pipe whose ends close on exec (a ChildProcess hands an end on by `fds`).
struct Pipe {
    Pipe();
    ~Pipe();
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;
    void closeWriteEnd();

    int read = -1;
    int write = -1;
};

// Writes a station's settings through the encoder library into the settings file that
// RDS_DLL_INI names: PS, PI, flags, PTY, three AFs, the dynamic PS, `outputText` and the
// encoder's `port`.
void saveStationSettings(const std::string& port, const std::string& outputText);

// Sends, on a port the caller opened, what the window sends for that station after the status
// query: the ten command pairs, `outputText` put on air, the AFs and the PI.
void sendStationCommands(const std::string& outputText);

// VmHWM of a running process: the most it ever held resident, in KiB.
[[nodiscard]] std::optional<long> peakResidentKiB(pid_t pid);

}  // namespace kem::bench
