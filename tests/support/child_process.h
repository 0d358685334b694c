// A program a test runs as a child process: its arguments, its environment as the test's with
// some variables changed, standard input from a text, standard output and error kept in files
// of a folder, and every wait for it bounded.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

namespace kem::test {

struct Finished {
    int status = -1;  // exit status; -1 when it ended otherwise or not in time
    std::string out;
    std::string err;
};

class ChildProcess {
public:
    // Starts `command` (its program's path first) with the environment changed by
    // `environment`, standard input from `input`, its output in `<folder>/<name>.out` and
    // `.err`. Throws std::runtime_error when it can't fork.
    ChildProcess(const std::string& folder, const std::string& name,
                 const std::vector<std::string>& command,
                 const std::map<std::string, std::string>& environment = {},
                 const std::string& input = {});
    // Kills a child not waited for to its end.
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    void signal(int number) const;
    // What it wrote on standard output and standard error so far.
    [[nodiscard]] std::string out() const;
    [[nodiscard]] std::string err() const;

    // Waits for the end, at most `timeout`; then kills it (status -1).
    Finished finish(std::chrono::milliseconds timeout);

private:
    std::string outPath_;
    std::string errPath_;
    pid_t pid_ = -1;
    bool finished_ = false;
};

// Runs `command` with output and input gone and the environment changed by `environment`, to its
// end, at most `timeout`; its exit status, -1 when it ended otherwise or not in time.
[[nodiscard]] int runQuietly(const std::vector<std::string>& command,
                             const std::map<std::string, std::string>& environment,
                             std::chrono::milliseconds timeout);

}  // namespace kem::test
