#include "wine_program.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <thread>

#include "temp_dir.h"

extern char** environ;

namespace kem::test {
namespace {

using namespace std::chrono_literals;

constexpr const char* kWine = "/usr/lib/wine/wine64";
constexpr const char* kWineServer = "/usr/lib/wine/wineserver";

}  // namespace

std::string windowsBuildDir() {
    return KEM_WINDOWS_BUILD;
}
std::string winePrefix() {
    return KEM_WINEPREFIX;
}

std::string windowsPath(const std::string& linuxPath) {
    std::string path = "Z:" + linuxPath;
    for (char& c : path)
        if (c == '/')
            c = '\\';
    return path;
}

WineProcess::WineProcess(const std::string& folder, const std::string& program,
                         const std::vector<std::string>& arguments,
                         const std::map<std::string, std::string>& environment,
                         const std::string& input)
    : outPath_(folder + "/wine.out"), errPath_(folder + "/wine.err") {
    const std::string inPath = folder + "/wine.in";
    writeFile(inPath, input);
    std::map<std::string, std::string> changes = environment;
    changes["WINEPREFIX"] = winePrefix();
    changes.try_emplace("WINEDEBUG", "-all");
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry(*e);
        if (!changes.count(entry.substr(0, entry.find('='))))
            env.push_back(entry);
    }
    for (const auto& [name, value] : changes)
        env.push_back(name + "=" + value);
    std::vector<std::string> args{
        kWine, program.starts_with('/') ? program : windowsBuildDir() + "/" + program};
    args.insert(args.end(), arguments.begin(), arguments.end());

    pid_ = ::fork();
    if (pid_ < 0)
        throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        const auto redirect = [](const std::string& path, int flags, int to) {
            const int fd = ::open(path.c_str(), flags | O_CLOEXEC, 0600);
            if (fd < 0 || ::dup2(fd, to) < 0)
                ::_exit(127);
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

WineProcess::~WineProcess() {
    if (pid_ > 0 && !finished_) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
}

void WineProcess::signal(int number) const {
    ::kill(pid_, number);
}
std::string WineProcess::out() const {
    return readFile(outPath_);
}
std::string WineProcess::err() const {
    return readFile(errPath_);
}

WineFinished WineProcess::finish(std::chrono::milliseconds timeout) {
    WineFinished result;
    const auto until = std::chrono::steady_clock::now() + timeout;
    int status = 0;
    while (::waitpid(pid_, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > until) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, &status, 0);
            status = -1;
            break;
        }
        std::this_thread::sleep_for(10ms);
    }
    finished_ = true;
    result.status = status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.out = readFile(outPath_);
    result.err = readFile(errPath_);
    return result;
}

WineFinished runWindowsProgram(const std::string& folder, const std::string& program,
                               const std::vector<std::string>& arguments,
                               const std::map<std::string, std::string>& environment,
                               std::chrono::milliseconds timeout) {
    WineProcess process(folder, program, arguments, environment);
    return process.finish(timeout);
}

namespace {

// Runs `argv` (a Wine tool) with the prefix's environment, output discarded, for at most 60 s;
// throws when it fails or doesn't end.
void runWineTool(std::vector<std::string> all) {
    const pid_t pid = ::fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    if (pid == 0) {
        ::setenv("WINEPREFIX", winePrefix().c_str(), 1);
        ::setenv("WINEDEBUG", "-all", 1);
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::dup2(null, 2);
        std::vector<char*> argv;
        for (auto& a : all)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    const auto until = std::chrono::steady_clock::now() + 60s;
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > until) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            throw std::runtime_error(all[0] + " " + all[1] + " did not end within 60 s");
        }
        std::this_thread::sleep_for(10ms);
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error(all[0] + " " + all[1] + " failed");
}

// Runs Wine's own `reg` with `arguments` in the prefix; throws when it fails.
void runReg(const std::vector<std::string>& arguments) {
    // `reg` is a program of the prefix's system folder, which Wine finds by name.
    std::vector<std::string> all{kWine, "reg"};
    all.insert(all.end(), arguments.begin(), arguments.end());
    runWineTool(all);
}

// Waits until the prefix's Wine server has ended (it lingers a few seconds after its last
// program). Wine's device manager reads HKLM\Software\Wine\Ports only when it starts with the
// server: a port mapped while it runs doesn't open until the server starts again.
void waitForWineServerEnd() {
    runWineTool({kWineServer, "-w"});
}

}  // namespace

std::string visibleWindows(const std::string& title) {
    const TempDir folder;
    const std::string outPath = folder.file("windows.txt");
    const pid_t pid = ::fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    if (pid == 0) {
        const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int null = ::open("/dev/null", O_WRONLY);
        if (out < 0 || null < 0 || ::dup2(out, 1) < 0 || ::dup2(null, 2) < 0)
            ::_exit(127);
        ::execlp("xdotool", "xdotool", "search", "--onlyvisible", "--name", title.c_str(),
                 static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > until) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return {};
        }
        std::this_thread::sleep_for(10ms);
    }
    return readFile(outPath);
}

MappedComPort::MappedComPort(int number, const std::string& device) : number_(number) {
    if (number < 5)
        throw std::invalid_argument("tests map COM5 and above");
    runReg({"add", R"(HKLM\Software\Wine\Ports)", "/v", name(), "/d", device, "/f"});
    waitForWineServerEnd();
}

MappedComPort::~MappedComPort() {
    try {
        runReg({"delete", R"(HKLM\Software\Wine\Ports)", "/v", name(), "/f"});
    } catch (const std::exception&) {
        // The prefix goes with the build folder; a mapping left in it names a gone link.
    }
}

}  // namespace kem::test
