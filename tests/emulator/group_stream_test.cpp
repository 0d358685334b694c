// The emulator as a program, set up over its pseudo-terminal as the encoder library sets up an
// encoder, and its group stream read back by libv4l2rds.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "emulator_process.h"
#include "port_client.h"
#include "rds_readback.h"
#include "temp_dir.h"

namespace kem::test {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

// What the program sends when the operator sets everything: PI C201, PTY 10, TP, TA, music,
// DI stereo, compressed and dynamic PTY, two frequencies and a filler, a step of 3 characters
// every 2 s, the text on air, and the clock: 2025-03-30 (MJD 60764) 21:30 UTC, offset +1 h.
const Bytes kSettings = [] {
    Bytes bytes = {53, 0xC2, 0x01, 64, 10, 61, 1,   62, 1,   63, 1, 68, 1, 67, 0,
                   66, 1,    65,   1,  54, 2,  140, 17, 224, 58, 2, 59, 3, 55, 20};
    const std::string text = "HELLO WORLD FROM KEM";
    bytes.insert(bytes.end(), text.begin(), text.end());
    bytes.insert(bytes.end(), {60, 52, 0xDA, 0xB8, 21, 30, 2});
    return bytes;
}();

// The windows of "HELLO WORLD FROM KEM" at 3 characters a step: seven make the round.
const char* const kRound[] = {"HELLO WO", "LO WORLD", "WORLD FR", "LD FROM ",
                              "FROM KEM", "M KEM HE", "EM HELLO"};

// CPU time (user + system) the process used, in clock ticks.
long cpuTicks(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    const std::string content((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
    // The command name in parentheses may hold spaces; the fields after it are plain.
    std::istringstream fields(content.substr(content.rfind(')') + 2));
    std::vector<std::string> field;
    for (std::string f; fields >> f;)
        field.push_back(f);
    // After the name: state is field 3 of stat(5); utime and stime are fields 14 and 15.
    return std::stol(field.at(14 - 3)) + std::stol(field.at(15 - 3));
}

class GroupStreamTest : public ::testing::Test {
protected:
    // Starts the emulator in fast mode with air time held until the client closes the port,
    // sends `commands`, waits for the answer to a status query (so that the emulator has taken
    // every command before the port closes), closes, and returns the group file once the
    // emulator ended by itself.
    std::string fastRun(const Bytes& commands, const std::string& seconds,
                        std::string* monitor = nullptr) {
        const std::string groups = dir_.file("groups" + std::to_string(runs_++) + ".txt");
        std::vector<std::string> args = {"--fast", "--start-on-close", "--duration",
                                         seconds,  "--groups",         groups};
        if (monitor)
            args.push_back("--monitor");
        EmulatorProcess emulator(dir_.path(), args);
        {
            PortClient port(emulator.linkPath());
            port.write(commands);
            port.write({0x30});
            EXPECT_EQ(port.readByte(2000ms), std::optional<std::uint8_t>('R'));
        }
        if (monitor)
            *monitor = emulator.readOutput(10000ms);
        const std::optional<int> status = emulator.wait(10000ms);
        EXPECT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0)
            << emulator.standardError();
        return readFile(groups);
    }

    TempDir dir_;
    int runs_ = 0;
};

TEST_F(GroupStreamTest, CommandsSentOverThePortComeBackThroughTheLibrary) {
    const std::string stream = fastRun(kSettings, "130");
    // The groups that start in 130 s of air at 104 bits each and 1187.5 bit/s.
    const std::vector<RdsGroup> groups = parseGroupLines(stream);
    ASSERT_EQ(groups.size(), 1485u);

    const ScopedUtcZone utc;
    const Readback got = readBack(groups);
    EXPECT_EQ(got.groupErrors, 0u);
    EXPECT_EQ(got.pi, 0xC201);
    EXPECT_EQ(got.pty, 10);
    EXPECT_EQ(got.tp, true);
    EXPECT_EQ(got.ta, true);
    EXPECT_EQ(got.ms, true);
    EXPECT_EQ(got.di, 0x01 | 0x04 | 0x08);  // stereo, compressed, dynamic PTY
    EXPECT_EQ(got.afMHz, (std::vector<double>{101.5, 89.2}));
    EXPECT_TRUE(got.afComplete);
    EXPECT_EQ(got.radioText, "HELLO WORLD FROM KEM");

    // Every window from the first group on (air time starts with all commands taken), each
    // shown within a second of its step, or a group later where a minute's clock group came
    // in between.
    ASSERT_EQ(got.ps.size(), 65u);
    for (std::size_t step = 0; step < got.ps.size(); ++step) {
        EXPECT_EQ(got.ps[step].text, kRound[step % 7]) << "step " << step;
        const double late = groupStart(got.ps[step].group + 1) - 2.0 * static_cast<double>(step);
        EXPECT_GT(late, 0.0) << "step " << step;
        EXPECT_LE(late, 1.0 + groupStart(1)) << "step " << step;
    }

    // A 4A group at the first group and at each minute edge, the clock running on.
    ASSERT_EQ(got.clocks.size(), 3u);
    for (std::size_t m = 0; m < got.clocks.size(); ++m) {
        const ReceivedClock& clock = got.clocks[m];
        EXPECT_EQ(clock.group, (m * 142500 + 207) / 208);
        EXPECT_EQ(clock.mjd, 60764u);
        EXPECT_EQ(clock.hour, 21u);
        EXPECT_EQ(clock.minute, 30 + m);
        EXPECT_EQ(clock.offsetHalfHours, 2);
        ASSERT_EQ(clock.libraryTime.has_value(), m > 0);
        if (clock.libraryTime) {
            EXPECT_TRUE(libraryTimeIs(*clock.libraryTime, utcSeconds(60764, 21, 30 + m) + 3600));
        }
    }

    // The simulated clock makes the stream depend on the commands alone.
    EXPECT_EQ(fastRun(kSettings, "130"), stream);
}

TEST_F(GroupStreamTest, WithoutAClientTheStreamCarriesTheEncodersDefaults) {
    const std::string groups = dir_.file("groups.txt");
    EmulatorProcess emulator(dir_.path(), {"--fast", "--duration", "10", "--groups", groups});
    const std::optional<int> status = emulator.wait(10000ms);
    ASSERT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
    std::istringstream lines(readFile(groups));
    std::vector<std::string> got;
    for (std::string line; std::getline(lines, line);)
        got.push_back(line);
    // PI 0, no text (a PS of spaces and no RadioText), no AF, no clock: 0A segments 0 to 3.
    ASSERT_EQ(got.size(), 115u);
    const char* const cycle[] = {"0000 0000 E0CD 2020", "0000 0001 E0CD 2020",
                                 "0000 0002 E0CD 2020", "0000 0003 E0CD 2020"};
    for (std::size_t i = 0; i < got.size(); ++i)
        ASSERT_EQ(got[i], cycle[i % 4]) << "group " << i;
}

TEST_F(GroupStreamTest, MonitorShowsWhatTheLibraryShows) {
    std::string monitor;
    const Readback got = readBack(parseGroupLines(fastRun(kSettings, "20", &monitor)));

    std::vector<std::string> monitorPs;
    std::istringstream lines(monitor);
    std::vector<std::string> rest;
    for (std::string line; std::getline(lines, line);) {
        const auto ps = line.find(" PS \"");
        if (ps != std::string::npos)
            monitorPs.push_back(line.substr(ps + 5, 8));
        else
            rest.push_back(line.substr(line.find(' ') + 1));  // without the air time
    }
    std::vector<std::string> libraryPs;
    for (const ReceivedPs& ps : got.ps)
        libraryPs.push_back(ps.text);
    EXPECT_EQ(monitorPs, libraryPs);
    EXPECT_EQ(monitorPs.size(), 10u);

    const std::vector<std::string> expected = {
        "PI C201",
        "PTY 10",
        "TP 1",
        "CT 2025-03-30 21:30 UTC, local offset +01:00",
        "TA 1",
        "MS 1",
        "AF 101.5 89.2 MHz",
        "DI stereo 1, artificial head 0, compressed 1, dynamic PTY 1",
        "RT \"HELLO WORLD FROM KEM\"",
    };
    EXPECT_EQ(rest, expected) << monitor;
}

TEST_F(GroupStreamTest, RealTimeStreamTakesCommandsAsTheyComeAndStaysIdle) {
    const std::string groups = dir_.file("groups.txt");
    EmulatorProcess emulator(dir_.path(), {"--groups", groups});
    PortClient port(emulator.linkPath());
    port.write({53, 0xC2, 0x01, 0x30});
    EXPECT_EQ(port.readByte(2000ms), std::optional<std::uint8_t>('R'));

    // Groups keep coming, and the new PI is on air from the group after the command.
    bool onAir = false;
    for (int i = 0; i < 500 && !onAir; ++i) {
        onAir = readFile(groups).find("\nC201 ") != std::string::npos;
        if (!onAir)
            std::this_thread::sleep_for(10ms);
    }
    EXPECT_TRUE(onAir) << readFile(groups);
    EXPECT_NO_THROW((void)parseGroupLines(readFile(groups)));

    // 11.4 groups a second: the loop sleeps between them.
    const long before = cpuTicks(emulator.pid());
    std::this_thread::sleep_for(1s);
    EXPECT_LE(cpuTicks(emulator.pid()) - before, 10);
    port.write({0x30});
    EXPECT_EQ(port.readByte(2000ms), std::optional<std::uint8_t>('R'));
    EXPECT_EQ(emulator.terminate(), 0);
}

TEST_F(GroupStreamTest, GroupsOnStandardOutputLeaveTheReadyLineToStandardError) {
    const std::string out = dir_.file("out");
    const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    const std::optional<int> status =
        runEmulator({"--link", dir_.file("encoder"), "--fast", "--duration", "1", "--groups", "-"},
                    fd, dir_.file("err"));
    ::close(fd);
    ASSERT_TRUE(status && WIFEXITED(*status));
    EXPECT_EQ(WEXITSTATUS(*status), 0);
    EXPECT_EQ(parseGroupLines(readFile(out)).size(), 12u);
    EXPECT_EQ(readFile(dir_.file("err")).rfind("ready ", 0), 0u) << readFile(dir_.file("err"));
}

TEST_F(GroupStreamTest, ReaderGoneEndsTheEmulatorWithAnError) {
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    ::close(fds[0]);  // nobody will read
    const std::optional<int> status = runEmulator(
        {"--link", dir_.file("encoder"), "--fast", "--groups", "-"}, fds[1], dir_.file("err"));
    ::close(fds[1]);
    ASSERT_TRUE(status) << "still running with nobody reading";
    ASSERT_TRUE(WIFEXITED(*status));
    EXPECT_EQ(WEXITSTATUS(*status), 1);
    EXPECT_NE(readFile(dir_.file("err")).find("group output failed"), std::string::npos);
}

}  // namespace
}  // namespace kem::test
