#include "wine_program.h"

#include <stdexcept>

#include "temp_dir.h"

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

namespace {

// The command line and environment changes that run `program` under Wine in the tests' prefix.
std::vector<std::string> wineCommand(const std::string& program,
                                     const std::vector<std::string>& arguments) {
    std::vector<std::string> all{
        kWine, program.starts_with('/') ? program : windowsBuildDir() + "/" + program};
    all.insert(all.end(), arguments.begin(), arguments.end());
    return all;
}

std::map<std::string, std::string> wineEnvironment(std::map<std::string, std::string> changes) {
    changes["WINEPREFIX"] = winePrefix();
    changes.try_emplace("WINEDEBUG", "-all");
    return changes;
}

}  // namespace

WineProcess::WineProcess(const std::string& folder, const std::string& program,
                         const std::vector<std::string>& arguments,
                         const std::map<std::string, std::string>& environment,
                         const std::string& input)
    : ChildProcess(folder, "wine", wineCommand(program, arguments), wineEnvironment(environment),
                   input) {}

WineFinished runWindowsProgram(const std::string& folder, const std::string& program,
                               const std::vector<std::string>& arguments,
                               const std::map<std::string, std::string>& environment,
                               std::chrono::milliseconds timeout) {
    WineProcess process(folder, program, arguments, environment);
    return process.finish(timeout);
}

namespace {

// Runs `all` (a Wine tool) with the prefix's environment, output discarded, for at most 60 s;
// throws when it fails or doesn't end.
void runWineTool(const std::vector<std::string>& all) {
    if (runQuietly(all, wineEnvironment({}), 60s) != 0)
        throw std::runtime_error(all[0] + " " + all[1] + " failed or did not end within 60 s");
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
    ChildProcess search(folder.path(), "xdotool",
                        {"/usr/bin/xdotool", "search", "--onlyvisible", "--name", title});
    // xdotool exits 1 when no window matches; only one that doesn't answer counts as none.
    const Finished found = search.finish(10s);
    return found.status == -1 ? std::string() : found.out;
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
