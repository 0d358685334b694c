// Running the Windows build's programs under Wine from a Linux test, against the Linux encoder
// emulator: the Wine prefix and the Windows build that scripts/windows made (KEM_WINEPREFIX,
// KEM_WINDOWS_BUILD at configure time), a COM port mapped to the emulator's link, and paths as
// Windows programs see them.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "child_process.h"

namespace kem::test {

// The Windows build folder and the Wine prefix the tests run in.
[[nodiscard]] std::string windowsBuildDir();
[[nodiscard]] std::string winePrefix();

// The path under which a Windows program reaches the Linux path `linuxPath`: Wine's drive Z:
// is the Linux root ("/tmp/x/rds.ini" -> "Z:\tmp\x\rds.ini").
[[nodiscard]] std::string windowsPath(const std::string& linuxPath);

using WineFinished = Finished;

// A Windows program (a path relative to the Windows build, "kem-rds-ctl.exe", or absolute) run
// under 64-bit Wine with `arguments`, the environment changed by `environment` (WINEPREFIX and
// WINEDEBUG=-all are set), standard input from `input`, its output kept in `folder`. signal()
// reaches Wine: SIGINT becomes Ctrl+C for the program.
class WineProcess : public ChildProcess {
public:
    WineProcess(const std::string& folder, const std::string& program,
                const std::vector<std::string>& arguments,
                const std::map<std::string, std::string>& environment = {},
                const std::string& input = {});

    WineFinished finish(std::chrono::milliseconds timeout = std::chrono::seconds(60)) {
        return ChildProcess::finish(timeout);
    }
};

// Runs a program to its end (at most `timeout`).
[[nodiscard]] WineFinished runWindowsProgram(
    const std::string& folder, const std::string& program,
    const std::vector<std::string>& arguments,
    const std::map<std::string, std::string>& environment = {},
    std::chrono::milliseconds timeout = std::chrono::seconds(60));

// The ids of the visible windows on $DISPLAY whose title matches the extended regular expression
// `title`, one a line (xdotool search); empty when there is none or xdotool doesn't answer within
// 10 s.
[[nodiscard]] std::string visibleWindows(const std::string& title);

// COM<number> mapped to the Linux path `device` (a pseudo-terminal link) in the prefix's
// registry (HKLM\Software\Wine\Ports), so that \\.\COM<number> opens it and the port is listed
// in HKLM\HARDWARE\DEVICEMAP\SERIALCOMM; the mapping is removed again when this ends. Wine reads
// the mappings as its server starts, so the constructor waits (a few seconds) for the prefix's
// server to end: map the port before starting the program that opens it. Tests map
// COM5 and above: Wine maps the machine's own /dev/ttyS0 to COM1, which no test may open.
class MappedComPort {
public:
    MappedComPort(int number, const std::string& device);
    ~MappedComPort();
    MappedComPort(const MappedComPort&) = delete;
    MappedComPort& operator=(const MappedComPort&) = delete;

    [[nodiscard]] std::string name() const { return "COM" + std::to_string(number_); }

private:
    int number_;
};

}  // namespace kem::test
