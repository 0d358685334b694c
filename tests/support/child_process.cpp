#include "child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <optional>
#include <stdexcept>

#include "child_exit.h"
#include "temp_dir.h"

extern char** environ;

namespace kem::test {
namespace {

// The test's environment with `changes` made.
std::vector<std::string> changedEnvironment(const std::map<std::string, std::string>& changes) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry(*e);
        if (!changes.count(entry.substr(0, entry.find('='))))
            env.push_back(entry);
    }
    for (const auto& [name, value] : changes)
        env.push_back(name + "=" + value);
    return env;
}

std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> result;
    for (auto& text : texts)
        result.push_back(text.data());
    result.push_back(nullptr);
    return result;
}

// Forks a child that opens its three standard files from `paths` (in, out, err) and runs
// `command`; everything it needs is made before the fork.
pid_t start(std::vector<std::string> command, std::vector<std::string> env,
            const std::array<std::string, 3>& paths) {
    std::vector<char*> argv = pointers(command);
    std::vector<char*> envp = pointers(env);
    const pid_t pid = ::fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    if (pid == 0) {
        const std::array<int, 3> flags{O_RDONLY, O_WRONLY | O_CREAT | O_TRUNC,
                                       O_WRONLY | O_CREAT | O_TRUNC};
        for (int fd = 0; fd < 3; ++fd) {
            const int opened = ::open(paths[fd].c_str(), flags[fd] | O_CLOEXEC, 0600);
            if (opened < 0 || ::dup2(opened, fd) < 0)
                ::_exit(127);
        }
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    return pid;
}

int exitStatus(const std::optional<int>& waitStatus) {
    return waitStatus && WIFEXITED(*waitStatus) ? WEXITSTATUS(*waitStatus) : -1;
}

}  // namespace

ChildProcess::ChildProcess(const std::string& folder, const std::string& name,
                           const std::vector<std::string>& command,
                           const std::map<std::string, std::string>& environment,
                           const std::string& input)
    : outPath_(folder + "/" + name + ".out"), errPath_(folder + "/" + name + ".err") {
    const std::string inPath = folder + "/" + name + ".in";
    writeFile(inPath, input);
    pid_ = start(command, changedEnvironment(environment), {inPath, outPath_, errPath_});
}

ChildProcess::~ChildProcess() {
    if (pid_ > 0 && !finished_)
        killAndReap(pid_);
}

void ChildProcess::signal(int number) const {
    ::kill(pid_, number);
}
std::string ChildProcess::out() const {
    return readFile(outPath_);
}
std::string ChildProcess::err() const {
    return readFile(errPath_);
}

Finished ChildProcess::finish(std::chrono::milliseconds timeout) {
    const std::optional<int> status = waitForExit(pid_, timeout);
    if (!status)
        killAndReap(pid_);
    finished_ = true;
    return {exitStatus(status), readFile(outPath_), readFile(errPath_)};
}

int runQuietly(const std::vector<std::string>& command,
               const std::map<std::string, std::string>& environment,
               std::chrono::milliseconds timeout) {
    const pid_t pid =
        start(command, changedEnvironment(environment), {"/dev/null", "/dev/null", "/dev/null"});
    const std::optional<int> status = waitForExit(pid, timeout);
    if (!status)
        killAndReap(pid);
    return exitStatus(status);
}

}  // namespace kem::test
