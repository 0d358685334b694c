// The emulator as a program: a real pseudo-terminal opened through its link with plain POSIX
// calls, as a serial port client would.
#include "emulator_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "port_client.h"
#include "temp_dir.h"

namespace kem::test {
namespace {

using namespace std::chrono_literals;

std::vector<std::uint8_t> operator+(std::vector<std::uint8_t> a,
                                    const std::vector<std::uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

std::vector<std::uint8_t> text(const std::string& s) {
    return {s.begin(), s.end()};
}

bool hasLineWith(const std::vector<std::string>& lines, const std::string& part) {
    for (const std::string& line : lines)
        if (line.find(part) != std::string::npos)
            return true;
    return false;
}

// Whether `path` is a symbolic link (stat() would follow it).
bool isLink(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

// CPU time (user + system) the process used, in clock ticks.
long cpuTicks(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The command name in parentheses may hold spaces; the fields after it are plain.
    std::istringstream fields(content.substr(content.rfind(')') + 2));
    std::vector<std::string> field;
    for (std::string f; fields >> f;)
        field.push_back(f);
    // After the name: state is field 3 of stat(5); utime and stime are fields 14 and 15.
    return std::stol(field.at(14 - 3)) + std::stol(field.at(15 - 3));
}

class EmulatorProcessTest : public ::testing::Test {
protected:
    TempDir dir_;
};

struct AnswerCase {
    const char* name;
    std::vector<std::string> args;
    std::optional<std::uint8_t> reply;
    const char* logged;
};

void PrintTo(const AnswerCase& c, std::ostream* os) {
    *os << c.name;
}

class StatusReply : public EmulatorProcessTest, public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(StatusReply, QueryIsAnsweredAsTheModeSays) {
    EmulatorProcess emulator(dir_.path(), GetParam().args);
    PortClient port(emulator.linkPath());
    port.write({0x30});
    // The emulator writes the state before it answers: once the query shows there, any answer
    // is on its way.
    ASSERT_TRUE(emulator.waitForState(
        [](const EmulatorState& s) { return s.number("status_queries") == 1; }));
    EXPECT_EQ(port.readByte(500ms), GetParam().reply);
    EXPECT_TRUE(hasLineWith(emulator.logLines(), GetParam().logged));
}

INSTANTIATE_TEST_SUITE_P(
    Modes, StatusReply,
    ::testing::Values(AnswerCase{"Running", {}, 'R', " STATUS -> R"},
                      AnswerCase{"Programming", {"--programming"}, 'P', " STATUS -> P"},
                      AnswerCase{"Mute", {"--mute"}, std::nullopt, " STATUS -> (no answer)"}),
    [](const auto& test) { return std::string(test.param.name); });

TEST_F(EmulatorProcessTest, CommandStreamSetsEveryField) {
    EmulatorProcess emulator(dir_.path());
    const EmulatorState initial = emulator.state();
    EXPECT_EQ(initial.at("pi"), "0x0000");
    EXPECT_EQ(initial.number("commands"), 0);

    PortClient port(emulator.linkPath());
    const std::vector<std::uint8_t> stream =
        std::vector<std::uint8_t>{53, 0xC2, 0x01, 64, 10, 61, 1,    62, 1,  63, 0,
                                  65, 1,    66,   0,  67, 1,  68,   1,  54, 2,  140,
                                  17, 224,  58,   7,  59, 4,  0x99, 55, 10} +
        text("HELLOWORLD") + std::vector<std::uint8_t>{60, 52, 0xDA, 0xB8, 21, 30, 0xFC};
    port.write(stream);

    const std::optional<EmulatorState> state = emulator.waitForCommands(15);
    ASSERT_TRUE(state) << emulator.standardError();
    const std::pair<const char*, const char*> expected[] = {
        {"pi", "0xC201"},
        {"pty", "10"},
        {"tp", "1"},
        {"ta", "1"},
        {"ms", "0"},
        {"di_dynamic_pty", "1"},
        {"di_compressed", "0"},
        {"di_artificial_head", "1"},
        {"di_stereo", "1"},
        {"af_count", "2"},
        {"af_codes", "140,17,224"},
        {"switch_time", "7"},
        {"chars_per_step", "4"},
        {"pending_text", "48454c4c4f574f524c44"},
        {"text", "48454c4c4f574f524c44"},
        {"text_generation", "1"},
        {"clock_set", "1"},
        {"date_word", "0xDAB8"},
        {"hour", "21"},
        {"minute", "30"},
        {"offset", "-4"},
        {"status_queries", "0"},
        {"commands", "15"},
    };
    for (const auto& [key, value] : expected)
        EXPECT_EQ(state->at(key), value) << key;
    EXPECT_EQ(state->bytes("text"), "HELLOWORLD");

    // One line per command and one for the unknown byte, each "<seconds> <description>".
    const std::vector<std::string> lines = emulator.logLines();
    ASSERT_EQ(lines.size(), 16u);
    for (const std::string& line : lines) {
        std::istringstream in(line);
        double stamp = 0;
        EXPECT_TRUE(in >> stamp) << line;
        EXPECT_EQ(line.find(' '), line.find('.') + 7) << "6 decimals: " << line;
    }
    EXPECT_TRUE(hasLineWith(lines, " PI 0xC201"));
    EXPECT_TRUE(hasLineWith(lines, " AF count=2 codes=140,17,224"));
    EXPECT_TRUE(hasLineWith(lines, " TEXT len=10 \"HELLOWORLD\""));
    EXPECT_TRUE(hasLineWith(lines, " ON AIR"));
    EXPECT_TRUE(hasLineWith(lines, " UNKNOWN 0x99"));
    EXPECT_TRUE(hasLineWith(lines, " CLOCK date=0xDAB8 mjd=60764 (2025-03-30) 21:30 offset=-4"));
    EXPECT_EQ(lines.back().substr(0, lines.back().find(' ')), state->at("last_complete"));
}

TEST_F(EmulatorProcessTest, IncompleteCommandIsDroppedAfterOneSecondWithoutFurtherBytes) {
    EmulatorProcess emulator(dir_.path());
    PortClient port(emulator.linkPath());
    port.write({54, 1, 140});
    ASSERT_TRUE(emulator.waitForLogLine(" DROPPED incomplete 0x36 after 1.0 s", 3000ms))
        << "log:\n"
        << readFile(emulator.logPath());
    // Taken as a command again: 53 starts PI rather than finishing the AF command.
    port.write({53, 0x12, 0x34});
    const std::optional<EmulatorState> state = emulator.waitForCommands(1);
    ASSERT_TRUE(state);
    EXPECT_EQ(state->at("pi"), "0x1234");
    EXPECT_EQ(state->at("af_count"), "0");
}

// A client that opens, asks, and closes again and again, sometimes leaving the port in
// exclusive use as a crashed client would; the emulator stays usable and idle.
TEST_F(EmulatorProcessTest, PortOpenedAndClosedManyTimes) {
    EmulatorProcess emulator(dir_.path());
    constexpr int kRounds = 60;
    for (int round = 0; round < kRounds; ++round) {
        PortClient port(emulator.linkPath(), round % 2 == 1);
        port.write({0x30});
        ASSERT_EQ(port.readByte(2000ms), std::optional<std::uint8_t>('R')) << "round " << round;
    }
    ASSERT_TRUE(emulator.waitForState(
        [](const EmulatorState& s) { return s.number("status_queries") == kRounds; }));
    EXPECT_TRUE(emulator.running());

#ifdef TIOCGEXCL
    // The last client left exclusive use on; the emulator clears it so that other users than
    // root (whom it does not bind) can open the port again.
    bool cleared = false;
    for (int i = 0; i < 200 && !cleared; ++i) {
        const int fd = ::open(emulator.linkPath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        int exclusive = 1;
        ASSERT_EQ(::ioctl(fd, TIOCGEXCL, &exclusive), 0);
        ::close(fd);
        cleared = exclusive == 0;
        if (!cleared)
            std::this_thread::sleep_for(10ms);
    }
    EXPECT_TRUE(cleared);
#endif

    // Idle after the clients went away: a spinning loop would burn about 100 ticks a second.
    const long before = cpuTicks(emulator.pid());
    std::this_thread::sleep_for(1s);
    EXPECT_LE(cpuTicks(emulator.pid()) - before, 10);
}

TEST_F(EmulatorProcessTest, IdleBeforeAnyClient) {
    EmulatorProcess emulator(dir_.path());
    const long before = cpuTicks(emulator.pid());
    std::this_thread::sleep_for(1s);
    EXPECT_LE(cpuTicks(emulator.pid()) - before, 10);
}

class StopSignal : public EmulatorProcessTest, public ::testing::WithParamInterface<int> {};

TEST_P(StopSignal, RemovesTheLinkAndExitsZero) {
    EmulatorProcess emulator(dir_.path());
    ASSERT_TRUE(isLink(emulator.linkPath()));
    {
        // A client still holding the port does not keep the emulator from stopping.
        PortClient port(emulator.linkPath());
        emulator.kill(GetParam());
        const std::optional<int> status = emulator.wait();
        ASSERT_TRUE(status);
        ASSERT_TRUE(WIFEXITED(*status)) << *status;
        EXPECT_EQ(WEXITSTATUS(*status), 0);
    }
    EXPECT_FALSE(isLink(emulator.linkPath()));
}

INSTANTIATE_TEST_SUITE_P(Signals, StopSignal, ::testing::Values(SIGTERM, SIGINT),
                         [](const auto& test) { return test.param == SIGTERM ? "Term" : "Int"; });

TEST_F(EmulatorProcessTest, LinkFolderIsMadePrivateAndAStaleLinkIsReplaced) {
    const std::string folder = dir_.file("run/kem_rds");
    const std::string link = folder + "/encoder";
    std::filesystem::create_directories(dir_.file("run"));
    EmulatorProcess first(dir_.path(), {"--link", link});
    EXPECT_EQ(first.linkPath(), link);
    EXPECT_EQ(std::filesystem::status(folder).permissions(), std::filesystem::perms::owner_all);
    // A killed emulator leaves its link behind; the next one takes the place.
    first.kill(SIGKILL);
    ASSERT_TRUE(first.wait());
    ASSERT_TRUE(isLink(link));

    TempDir other;
    EmulatorProcess second(other.path(), {"--link", link});
    ASSERT_TRUE(isLink(link));
    PortClient port(link);
    port.write({0x30});
    EXPECT_EQ(port.readByte(2000ms), std::optional<std::uint8_t>('R'));
    EXPECT_EQ(second.terminate(), 0);
    EXPECT_FALSE(isLink(link));
}

// With --baud the emulator takes bytes no faster than the line would carry them: a command
// written at once is complete no earlier than the wire time of the bytes after the first, and
// consecutive bytes are stamped one byte time (10 bits) apart.
TEST_F(EmulatorProcessTest, BaudPacesBytesLikeASerialLine) {
    EmulatorProcess emulator(dir_.path(), {"--baud", "9600"});
    PortClient port(emulator.linkPath());
    const std::vector<std::uint8_t> stream = std::vector<std::uint8_t>{55, 64} +
                                             text(std::string(64, 'W')) +
                                             std::vector<std::uint8_t>{60};
    const double byteTime = 10.0 / 9600;
    const double writtenAt = monotonicSeconds();
    port.write(stream);
    const std::optional<EmulatorState> state = emulator.waitForCommands(2);
    ASSERT_TRUE(state);

    const double onAir = state->seconds("last_complete");
    EXPECT_GE(onAir, writtenAt + static_cast<double>(stream.size() - 1) * byteTime);

    const std::vector<std::string> lines = emulator.logLines();
    ASSERT_EQ(lines.size(), 2u);
    const double textDone = std::stod(lines[0]);
    EXPECT_NEAR(onAir - textDone, byteTime, 2e-6);
    EXPECT_EQ(lines[1].substr(0, lines[1].find(' ')), state->at("last_complete"));
}

struct ArgumentCase {
    const char* name;
    std::vector<std::string> args;
    int exitCode;
    const char* output;  // expected in standard output (exit 0) or standard error
};

void PrintTo(const ArgumentCase& c, std::ostream* os) {
    *os << c.name;
}

class Arguments : public EmulatorProcessTest, public ::testing::WithParamInterface<ArgumentCase> {};

TEST_P(Arguments, ExitCodeAndMessage) {
    const std::string out = dir_.file("out");
    const std::string err = dir_.file("err");
    const std::optional<int> status = runEmulator(GetParam().args, out, err);
    ASSERT_TRUE(status) << "the emulator ended";
    ASSERT_TRUE(WIFEXITED(*status));
    EXPECT_EQ(WEXITSTATUS(*status), GetParam().exitCode);
    const std::string shown = readFile(GetParam().exitCode == 0 ? out : err);
    EXPECT_NE(shown.find(GetParam().output), std::string::npos) << shown;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Arguments,
    ::testing::Values(
        ArgumentCase{"Help", {"--help"}, 0, "--baud N"},
        ArgumentCase{"HelpNamesTheGroupStream", {"--help"}, 0, "--groups FILE"},
        ArgumentCase{"UnknownOption", {"--turbo"}, 2, "unknown argument '--turbo'"},
        ArgumentCase{"BadBaud", {"--baud", "fast"}, 2, "--baud"},
        ArgumentCase{"MissingValue", {"--link"}, 2, "--link needs a value"},
        ArgumentCase{"FastWithNothingToShow", {"--fast"}, 2, "--fast and --start-on-close need"},
        ArgumentCase{"BadDuration", {"--duration", "0"}, 2, "--duration wants seconds"},
        ArgumentCase{"TwoOutputsOnStandardOutput",
                     {"--monitor", "--groups", "-"},
                     2,
                     "both want standard output"}),
    [](const auto& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace kem::test
