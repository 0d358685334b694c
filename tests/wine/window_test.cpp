// The window of the Windows build, with RDS_DLL.dll, under Wine: "Записать" and "Обновить"
// configure the Linux encoder emulator through a COM port mapped to its pseudo-terminal and over
// UECP on TCP, and an independent decoder (libv4l2rds) reads the result back from the air. Beside
// an encoder that answers, the read-back controls come alive and show the encoder's clock,
// version and PS on air; beside the byte protocol they rest.
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "emulator_process.h"
#include "rds_readback.h"
#include "temp_dir.h"
#include "wine_program.h"

namespace {

using namespace std::chrono_literals;
using kem::test::EmulatorProcess;
using kem::test::readFile;
using kem::test::TempDir;
using kem::test::windowsPath;
using kem::test::writeFile;

// A station in the settings file as the window keeps it: PI, TP and music, programme type 10
// (pop music), one alternative frequency (101.5 MHz), the output text.
std::string stationSettings(const std::string& port) {
    return "[Strings]\n1=\"" + port +
           "\"\n2=\"KEM FM\"\n3=\"C2A1\"\n4=\"KEM FM 101.5\"\n"
           "[Numbers]\n1=1\n3=1\n8=10\n9=1015\n10=224\n11=224\n13=3\n14=8\n15=0\n";
}

struct WindowRun {
    kem::test::WineFinished finished;
    kem::test::Readback air;
};

class WindowUnderWine : public testing::Test {
protected:
    // Wine creates no window without a display, not even Qt's hidden ones: scripts/windows runs
    // these tests on a private Xvfb display.
    void SetUp() override {
        const char* display = std::getenv("DISPLAY");
        ASSERT_TRUE(display != nullptr && *display != '\0')
            << "the window's tests under Wine need an X display (scripts/windows --test gives one)";
    }

    // Runs the window driver with the settings file, from the installed folder's Qt and library,
    // and reads back the emulator's groups once it has ended.
    kem::test::WineFinished runWindow(const std::string& settings) {
        writeFile(dir_.file("rds_dll.ini"), settings);
        const std::string stage = windowsPath(kem::test::windowsBuildDir() + "/stage/KEM_RDS");
        return kem::test::runWindowsProgram(dir_.path(), "window_driver.exe", {},
                                            {{"RDS_DLL_INI", windowsPath(dir_.file("rds_dll.ini"))},
                                             {"WINEPATH", stage},
                                             {"QT_QPA_PLATFORM", "windows"},
                                             {"LANG", "ru_RU.UTF-8"},
                                             {"LC_ALL", "ru_RU.UTF-8"},
                                             {"TZ", "UTC"}},
                                            120s);
    }

    // `ps`: a PS the receiver shows: a window of the stepping text (the byte protocol), or the
    // service name field (UECP).
    static void expectStationOnAir(const kem::test::Readback& air, const std::string& ps,
                                   std::time_t before, std::time_t after) {
        ASSERT_TRUE(air.pi.has_value());
        EXPECT_EQ(*air.pi, 0xC2A1);
        EXPECT_EQ(air.radioText, "KEM FM 101.5");
        EXPECT_TRUE(std::any_of(air.ps.begin(), air.ps.end(), [&](const auto& shown) {
            return shown.text == ps;
        })) << ps;
        EXPECT_EQ(air.pty, 10);
        EXPECT_EQ(air.tp, true);
        EXPECT_EQ(air.ms, true);
        ASSERT_FALSE(air.afMHz.empty());
        EXPECT_DOUBLE_EQ(air.afMHz.front(), 101.5);
        // "Обновить" set the clock from the computer's: the minute it went out, in UTC.
        ASSERT_FALSE(air.clocks.empty());
        const auto& clock = air.clocks.back();
        const std::time_t sent = kem::test::utcSeconds(clock.mjd, clock.hour, clock.minute);
        EXPECT_GE(sent, before - before % 60);
        EXPECT_LE(sent, after);
        EXPECT_EQ(clock.offsetHalfHours, 0);
    }

    // The line of the driver's output that starts with `key` and a space, without them and
    // without the carriage return of a Windows program's text output.
    static std::string shown(const std::string& out, const std::string& key) {
        const auto at = out.find("\n" + key + ' ');
        if (at == std::string::npos)
            return "(no " + key + " line)";
        const auto from = at + key.size() + 2;
        std::string line = out.substr(from, out.find('\n', from) - from);
        if (line.ends_with('\r'))
            line.pop_back();
        return line;
    }

    // "HH:MM" of `when` in UTC, the zone the driver runs in.
    static std::string utcMinute(std::time_t when) {
        char text[8];
        std::strftime(text, sizeof text, "%H:%M", std::gmtime(&when));
        return text;
    }

    // A failure shows its box ("Ошибка открытия порта" is a message box, not an error box).
    static bool showedAFailure(const std::string& out) {
        return out.find("box error") != std::string::npos ||
               out.find("Ошибка") != std::string::npos;
    }

    TempDir dir_;
};

TEST_F(WindowUnderWine, WritesTheStationThroughAMappedComPort) {
    EmulatorProcess emulator(dir_.path(), {"--groups", dir_.file("groups.txt")});
    const kem::test::MappedComPort com(7, emulator.linkPath());
    const std::time_t before = std::time(nullptr);
    const auto run = runWindow(stationSettings(com.name()));
    const std::time_t after = std::time(nullptr);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("saved"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("clock"), std::string::npos) << run.out;
    EXPECT_FALSE(showedAFailure(run.out)) << run.out;
    // The byte protocol answers no question: the controls rest as they always did.
    EXPECT_EQ(shown(run.out, "answers"), "0");
    EXPECT_EQ(shown(run.out, "coder-time"), "00:00");
    EXPECT_EQ(shown(run.out, "version"), "v.0.0");
    EXPECT_EQ(shown(run.out, "on-air"), "--------");
    // Air time to carry PS, AF and a clock group.
    std::this_thread::sleep_for(2s);
    ASSERT_EQ(emulator.terminate(), 0);

    expectStationOnAir(
        kem::test::readBack(kem::test::parseGroupLines(readFile(dir_.file("groups.txt")))),
        "KEM FM 1", before, after);
}

TEST_F(WindowUnderWine, WritesTheStationOverUecpOnTcp) {
    EmulatorProcess emulator(
        dir_.path(), {"--protocol", "uecp", "--acknowledge", "--listen", "tcp://127.0.0.1:0",
                      "--groups", dir_.file("groups.txt")});
    const std::time_t before = std::time(nullptr);
    const auto run = runWindow(stationSettings(emulator.linkPath()) +
                               "[Encoder]\nProtocol=UECP\nAcknowledge=1\n");
    const std::time_t after = std::time(nullptr);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_FALSE(showedAFailure(run.out)) << run.out;
    // The encoder answers: its clock as "Обновить" set it, its static PS on air; UECP has no
    // question for the firmware's version.
    EXPECT_EQ(shown(run.out, "answers"), "1");
    const std::string coderTime = shown(run.out, "coder-time");
    EXPECT_TRUE(coderTime == utcMinute(before) || coderTime == utcMinute(after)) << coderTime;
    EXPECT_EQ(shown(run.out, "version"), "v.0.0");
    EXPECT_EQ(shown(run.out, "on-air"), "KEM FM  ");
    std::this_thread::sleep_for(2s);
    ASSERT_EQ(emulator.terminate(), 0);

    // UECP carries the service name field as the PS (VaroPS), the text as RadioText.
    expectStationOnAir(
        kem::test::readBack(kem::test::parseGroupLines(readFile(dir_.file("groups.txt")))),
        "KEM FM  ", before, after);
}

// The ASCII command set over TCP: the encoder names its firmware's version, and the monitor shows
// the dynamic PS's first window.
TEST_F(WindowUnderWine, ShowsAnAsciiEncodersAnswers) {
    EmulatorProcess emulator(dir_.path(), {"--protocol", "ascii", "--listen", "tcp://127.0.0.1:0"});
    const std::time_t before = std::time(nullptr);
    const auto run =
        runWindow(stationSettings(emulator.linkPath()) + "[Encoder]\nProtocol=ASCII\n");
    const std::time_t after = std::time(nullptr);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_FALSE(showedAFailure(run.out)) << run.out;
    EXPECT_EQ(shown(run.out, "answers"), "1");
    const std::string version = shown(run.out, "version");
    EXPECT_TRUE(version.starts_with("v.") && version != "v.0.0") << version;
    EXPECT_EQ(shown(run.out, "on-air"), "KEM FM 1");
    // The encoder keeps local time, which is UTC here.
    const std::string coderTime = shown(run.out, "coder-time");
    EXPECT_TRUE(coderTime == utcMinute(before) || coderTime == utcMinute(after)) << coderTime;
}

// The program itself, from the installed folder, with the Windows platform plugin: its window
// comes up, titled as on Linux.
TEST_F(WindowUnderWine, KemRdsExeShowsItsWindow) {
    EmulatorProcess emulator(dir_.path());
    const kem::test::MappedComPort com(7, emulator.linkPath());
    writeFile(dir_.file("rds_dll.ini"), stationSettings(com.name()));
    kem::test::WineProcess program(dir_.path(), "stage/KEM_RDS/KEM_RDS.exe", {},
                                   {{"RDS_DLL_INI", windowsPath(dir_.file("rds_dll.ini"))},
                                    {"LANG", "ru_RU.UTF-8"},
                                    {"LC_ALL", "ru_RU.UTF-8"}});
    std::string windows;
    const auto until = std::chrono::steady_clock::now() + 60s;
    while (windows.empty() && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(500ms);
        windows = kem::test::visibleWindows("^KEM_RDS   v1\\.9$");
    }
    EXPECT_FALSE(windows.empty()) << program.err();
    program.signal(SIGKILL);
}

// Qt's prefix is the folder above the program's when a lib\libQt6Core.a lies there; its
// plugins then come first. The qt.conf beside KEM_RDS.exe keeps Qt to the program's own folder:
// with that file planted above a copy of the installed folder, and a platform plugin and a style
// in the folder above's plugins (working copies, so that the window comes up either way), the
// window loads its own. Wine's loader names each DLL it loads (WINEDEBUG=+loaddll).
TEST_F(WindowUnderWine, KemRdsExeLoadsOnlyItsOwnPlugins) {
    namespace fs = std::filesystem;
    const fs::path station = fs::path(dir_.path()) / "station";
    const fs::path installed = station / "KEM_RDS";
    fs::create_directories(station);
    fs::copy(kem::test::windowsBuildDir() + "/stage/KEM_RDS", installed,
             fs::copy_options::recursive);
    fs::create_directories(station / "lib");
    writeFile((station / "lib" / "libQt6Core.a").string(), "");
    for (const char* plugin : {"platforms/qwindows.dll", "styles/qwindowsvistastyle.dll"}) {
        const fs::path planted = station / "plugins" / plugin;
        fs::create_directories(planted.parent_path());
        fs::copy_file(installed / plugin, planted);
    }
    writeFile((station / "plugins" / "platforms" / "marker.txt").string(), "planted");

    EmulatorProcess emulator(dir_.path());
    const kem::test::MappedComPort com(7, emulator.linkPath());
    writeFile(dir_.file("rds_dll.ini"), stationSettings(com.name()));
    kem::test::WineProcess program(dir_.path(), (installed / "KEM_RDS.exe").string(), {},
                                   {{"RDS_DLL_INI", windowsPath(dir_.file("rds_dll.ini"))},
                                    {"WINEDEBUG", "-all,+loaddll"},
                                    {"LANG", "ru_RU.UTF-8"},
                                    {"LC_ALL", "ru_RU.UTF-8"}});
    std::string windows;
    const auto until = std::chrono::steady_clock::now() + 60s;
    while (windows.empty() && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(500ms);
        windows = kem::test::visibleWindows("^KEM_RDS   v1\\.9$");
    }
    program.signal(SIGKILL);
    // Wine names each DLL with its backslashes doubled.
    const std::string loaded = program.err();
    EXPECT_FALSE(windows.empty()) << loaded;
    EXPECT_NE(loaded.find("station\\\\KEM_RDS\\\\platforms\\\\qwindows.dll"), std::string::npos)
        << loaded;
    EXPECT_NE(loaded.find("station\\\\KEM_RDS\\\\styles\\\\qwindowsvistastyle.dll"),
              std::string::npos)
        << loaded;
    EXPECT_EQ(loaded.find("station\\\\plugins"), std::string::npos) << loaded;
}

}  // namespace
