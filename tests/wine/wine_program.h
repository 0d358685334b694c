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

namespace kem::test {

// The Windows build folder and the Wine prefix the tests run in.
[[nodiscard]] std::string windowsBuildDir();
[[nodiscard]] std::string winePrefix();

// The path under which a Windows program reaches the Linux path `linuxPath`: Wine's drive Z:
// is the Linux root ("/tmp/x/rds.ini" -> "Z:\tmp\x\rds.ini").
[[nodiscard]] std::string windowsPath(const std::string& linuxPath);

struct WineFinished {
    int status = -1;  // exit status; -1 when it ended otherwise or not in time
    std::string out;
    std::string err;
};

// A Windows program (a path relative to the Windows build, "kem-rds-ctl.exe", or absolute) run
// under 64-bit Wine with `arguments`, the environment changed by `environment` (WINEPREFIX and
// WINEDEBUG=-all are set), standard input from `input`, its output kept in `folder`.
class WineProcess {
public:
    WineProcess(const std::string& folder, const std::string& program,
                const std::vector<std::string>& arguments,
                const std::map<std::string, std::string>& environment = {},
                const std::string& input = {});
    ~WineProcess();
    WineProcess(const WineProcess&) = delete;
    WineProcess& operator=(const WineProcess&) = delete;

    // Sends a signal to the Wine process (SIGINT: Wine turns it into Ctrl+C for the program).
    void signal(int number) const;
    // What the program wrote on standard output and standard error so far.
    [[nodiscard]] std::string out() const;
    [[nodiscard]] std::string err() const;

    // Waits for the end, at most `timeout`; then kills it.
    WineFinished finish(std::chrono::milliseconds timeout = std::chrono::seconds(60));

private:
    std::string outPath_;
    std::string errPath_;
    pid_t pid_ = -1;
    bool finished_ = false;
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
