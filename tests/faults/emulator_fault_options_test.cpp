// The emulator's fault options, which the other fault tests rely on: a wrong or late answer to
// the status query, and an abrupt end after a given number of commands. A raw client on the
// pseudo-terminal, as in the emulator's own tests.
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "emulator_process.h"
#include "port_client.h"
#include "temp_dir.h"

namespace {

using kem::test::EmulatorProcess;
using kem::test::EmulatorState;
using kem::test::PortClient;
using kem::test::TempDir;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

TEST(EmulatorAnswer, ReplacesTheStatusAnswerAndIsLoggedAsSent) {
    TempDir dir;
    EmulatorProcess emulator(dir.path(), {"--answer", "3f52"});
    PortClient client(emulator.linkPath());
    client.write("\x30");
    EXPECT_EQ(client.read(2, 2s), "?R");
    ASSERT_TRUE(emulator.waitForLogLine("STATUS -> 0x3F 0x52")) << emulator.standardError();
}

TEST(EmulatorAnswerDelay, AnswerComesLateWhileCommandsAreTakenMeanwhile) {
    TempDir dir;
    EmulatorProcess emulator(dir.path(), {"--answer-delay", "1000"});
    PortClient client(emulator.linkPath());
    client.write("\x30\x3D\x01");
    ASSERT_TRUE(emulator.waitForState([](const EmulatorState& s) { return s.number("tp") == 1; }))
        << "the TP command after the query is taken before the answer";
    // The state shows both commands well before the delay is over, and no answer came yet.
    EXPECT_EQ(client.read(1, 100ms), "");
    EXPECT_EQ(client.read(1, 3s), "R");
}

TEST(EmulatorExitAfter, EndsAbruptlyAfterTheCountAndTakesNothingMore) {
    TempDir dir;
    EmulatorProcess emulator(dir.path(), {"--exit-after", "3"});
    const std::string link = emulator.linkPath();
    PortClient client(link);
    // Query, TP, TA, then MS and a PI that must never be taken.
    client.write(std::string("\x30\x3D\x01\x3E\x01\x3F\x01\x35\xC2\x01", 10));
    EXPECT_EQ(client.read(1, 2s), "R") << "the query among the commands is answered first";
    // Writing again shows the answer was read: the emulator ends.
    client.write("\x3C");
    const std::optional<int> status = emulator.wait();
    ASSERT_TRUE(status);
    ASSERT_TRUE(WIFEXITED(*status)) << emulator.standardError();
    EXPECT_EQ(WEXITSTATUS(*status), 3);
    const EmulatorState state = emulator.state();
    EXPECT_EQ(state.number("commands"), 3);
    EXPECT_EQ(state.number("ta"), 1);
    EXPECT_EQ(state.number("ms"), 0);
    EXPECT_EQ(state.at("pi"), "0x0000");
    EXPECT_EQ(emulator.logLines().size(), 3u);
    struct stat info {};
    EXPECT_EQ(::lstat(link.c_str(), &info), 0) << "no cleanup: the link is left behind";
}

// A client that never writes again still gets its late answer, and the emulator still ends.
TEST(EmulatorExitAfter, DelayedAnswerIsSentBeforeTheEnd) {
    TempDir dir;
    EmulatorProcess emulator(dir.path(), {"--exit-after", "1", "--answer-delay", "200"});
    PortClient client(emulator.linkPath());
    client.write("\x30");
    EXPECT_EQ(client.read(1, 3s), "R");
    const std::optional<int> status = emulator.wait();
    ASSERT_TRUE(status && WIFEXITED(*status));
    EXPECT_EQ(WEXITSTATUS(*status), 3);
}

struct ArgumentCase {
    const char* name;
    std::vector<std::string> args;
    int exitCode;
    const char* output;  // in standard output (exit 0) or standard error
};

void PrintTo(const ArgumentCase& c, std::ostream* os) {
    *os << c.name;
}

class EmulatorFaultArguments : public testing::TestWithParam<ArgumentCase> {};

TEST_P(EmulatorFaultArguments, ExitCodeAndMessage) {
    TempDir dir;
    const std::string out = dir.file("out");
    const std::string err = dir.file("err");
    const std::optional<int> status = kem::test::runEmulator(GetParam().args, out, err);
    ASSERT_TRUE(status) << "the emulator ended";
    ASSERT_TRUE(WIFEXITED(*status));
    EXPECT_EQ(WEXITSTATUS(*status), GetParam().exitCode);
    const std::string shown = kem::test::readFile(GetParam().exitCode == 0 ? out : err);
    EXPECT_NE(shown.find(GetParam().output), std::string::npos) << shown;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EmulatorFaultArguments,
    testing::Values(
        ArgumentCase{"HelpNamesAnswer", {"--help"}, 0, "--answer HEX"},
        ArgumentCase{"HelpNamesAnswerDelay", {"--help"}, 0, "--answer-delay MS"},
        ArgumentCase{"HelpNamesExitAfter", {"--help"}, 0, "--exit-after N"},
        ArgumentCase{"OddHexDigits", {"--answer", "3"}, 2, "--answer wants"},
        ArgumentCase{"NoHex", {"--answer=3G"}, 2, "--answer wants"},
        ArgumentCase{"TooManyBytes", {"--answer", std::string(514, 'A')}, 2, "--answer wants"},
        ArgumentCase{"AnswerAndProgramming",
                     {"--answer", "52", "--programming"},
                     2,
                     "--answer excludes --programming and --mute"},
        ArgumentCase{"NegativeDelay", {"--answer-delay", "-1"}, 2, "--answer-delay wants"},
        ArgumentCase{"DelayBeyondAMinute", {"--answer-delay", "60001"}, 2, "--answer-delay wants"},
        ArgumentCase{"NoCommands", {"--exit-after", "0"}, 2, "--exit-after wants"},
        ArgumentCase{"CountNoNumber", {"--exit-after", "3x"}, 2, "--exit-after wants"},
        ArgumentCase{"CountMissing", {"--exit-after"}, 2, "--exit-after needs a value"}),
    [](const auto& test) { return std::string(test.param.name); });

}  // namespace
