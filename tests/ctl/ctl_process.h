// kem-rds-ctl run as a process for a test, as a playout system or a timer runs it: its standard
// streams in files of the test's folder, its environment changed as the test says.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "emulator_process.h"
#include "temp_dir.h"

extern char** environ;

namespace kem::test {

struct Finished {
    int status = -1;  // exit status; -1 when it ended otherwise or not in time
    std::string out;
    std::string err;
};

// kem-rds-ctl started with `arguments`, the environment changed by `environment`, standard
// input from `input`.
class CtlProcess {
public:
    CtlProcess(const std::string& folder, const std::vector<std::string>& arguments,
               const std::map<std::string, std::string>& environment, const std::string& input)
        : outPath_(folder + "/ctl.out"), errPath_(folder + "/ctl.err") {
        const std::string inPath = folder + "/ctl.in";
        writeFile(inPath, input);
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) {
            const std::string entry(*e);
            if (!environment.count(entry.substr(0, entry.find('='))))
                env.push_back(entry);
        }
        for (const auto& [name, value] : environment)
            env.push_back(name + "=" + value);
        std::vector<std::string> args{KEM_CTL_PATH};
        args.insert(args.end(), arguments.begin(), arguments.end());

        pid_ = ::fork();
        if (pid_ == 0) {
            const auto redirect = [](const std::string& path, int flags, int to) {
                const int fd = ::open(path.c_str(), flags, 0600);
                if (fd < 0 || ::dup2(fd, to) < 0)
                    ::_exit(127);
                ::close(fd);
            };
            redirect(inPath, O_RDONLY, 0);
            redirect(outPath_, O_WRONLY | O_CREAT | O_TRUNC, 1);
            redirect(errPath_, O_WRONLY | O_CREAT | O_TRUNC, 2);
            std::vector<char*> argv;
            for (auto& a : args)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            std::vector<char*> envp;
            for (auto& e : env)
                envp.push_back(e.data());
            envp.push_back(nullptr);
            ::execve(argv[0], argv.data(), envp.data());
            ::_exit(127);
        }
    }
    ~CtlProcess() {
        if (pid_ > 0 && !finished_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    CtlProcess(const CtlProcess&) = delete;
    CtlProcess& operator=(const CtlProcess&) = delete;

    void signal(int number) const { ::kill(pid_, number); }
    [[nodiscard]] std::string err() const { return readFile(errPath_); }
    [[nodiscard]] std::string out() const { return readFile(outPath_); }

    // Waits for the end, at most `timeout`.
    Finished finish(std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
        Finished result;
        const auto until = std::chrono::steady_clock::now() + timeout;
        int status = 0;
        while (::waitpid(pid_, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > until) {
                ::kill(pid_, SIGKILL);
                ::waitpid(pid_, &status, 0);
                status = -1;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        finished_ = true;
        result.status = status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        result.out = readFile(outPath_);
        result.err = readFile(errPath_);
        return result;
    }

private:
    std::string outPath_;
    std::string errPath_;
    pid_t pid_ = -1;
    bool finished_ = false;
};

// A settings file whose encoder is on `port`, with PI C201, three alternative frequencies and
// the output text `text`.
inline void writeCtlSettings(const std::string& path, const std::string& port,
                             const std::string& text = "Stored") {
    writeFile(path, "[Strings]\n1=\"" + port + "\"\n3=\"C201\"\n4=\"" + text +
                        "\"\n[Numbers]\n1=1\n8=10\n9=876\n10=1015\n11=224\n"
                        "13=3\n14=8\n15=0\n");
}

// The environment that points kem-rds-ctl at `settingsPath` under `locale`.
inline std::map<std::string, std::string> ctlEnvironment(const std::string& settingsPath,
                                                         const std::string& locale = "C.UTF-8") {
    return {{"RDS_DLL_INI", settingsPath}, {"LC_ALL", locale}, {"LANG", locale}};
}

// The output texts the emulator has been sent, in order.
inline std::vector<std::string> textsSent(const EmulatorProcess& emulator) {
    std::vector<std::string> texts;
    for (const std::string& line : emulator.logLines()) {
        // "<stamp> TEXT len=N "<text>""
        if (const auto at = line.find(" TEXT len="); at != std::string::npos)
            texts.push_back(line.substr(line.find(' ', at + 6) + 1));
    }
    return texts;
}

}  // namespace kem::test
