// The emulator's fault options, which the other fault tests rely on: a wrong or late answer to
// the status query, an abrupt end after a given number of commands, and the line back as real
// lines hand answers over (paced byte by byte, CR and LF apart, in bursts, late, the ASCII
// set's echo). A raw client on the pseudo-terminal, TCP or UDP, as in the emulator's own tests.
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "emulator_client.h"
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

// --- The line back ---------------------------------------------------------------------------

// The wire between the client and the emulator: the fault is the same over each.
struct Wire {
    const char* name;
    std::vector<std::string> args;
};

const Wire kWires[] = {
    {"Pty", {}},
    {"Tcp", {"--listen", "tcp://127.0.0.1:0"}},
    {"Udp", {"--listen", "udp://127.0.0.1:0"}},
};

// What the client sends, and the pieces the answer comes in (over UDP each piece a datagram).
struct Exchange {
    std::string sent;
    std::vector<std::string> pieces;
};

struct LineCase {
    const char* name;
    std::vector<std::string> args;
    std::vector<Exchange> exchanges;
};

// FACTS.md: PI C201, SQC 1, to all; the encoder's positive acknowledgement of it.
const std::string kUecpPi("\xFE\x00\x00\x01\x05\x01\x00\x00\xC2\x01\xD6\xAB\xFF", 13);
const std::string kUecpAck("\xFE\x00\x00\x01\x02\x18\x00\x63\xE1\xFF", 10);

// Pieces 100 ms apart or more, so that a read over the pseudo-terminal or TCP takes one at a
// time; at 1200 baud 8.3 ms apart, so those reads may take a few bytes at once.
const LineCase kLineCases[] = {
    {"SplitLineEnds",
     {"--protocol", "ascii", "--split-line-ends", "150"},
     {{"PI\r", {"0000\r", "\n"}},
      // The second answer waits for the first one's LF, and then has its own apart.
      {"TP=1\rPI\r", {"+\r", "\n0000\r", "\n"}}}},
    {"EchoFromTheStartUntilEchoOff",
     {"--protocol", "ascii", "--echo"},
     {{"PI\r", {"PI\r0000\r\n"}}, {"ECHO=0\r", {"ECHO=0\r+\r\n"}}, {"PI\r", {"0000\r\n"}}}},
    {"EchoTurnedOnByTheCommand",
     {"--protocol", "ascii"},
     {{"ECHO\r", {"0\r\n"}}, {"ECHO=1\r", {"+\r\n"}}, {"ECHO\r", {"ECHO\r1\r\n"}}}},
    {"EchoWithLineEndsSplit",
     {"--protocol", "ascii", "--echo", "--split-line-ends", "150"},
     {{"PI\r", {"PI\r0000\r", "\n"}}}},
    {"AsciiAt1200Baud",
     {"--protocol", "ascii", "--answer-baud", "1200"},
     {{"PI\r", {"0", "0", "0", "0", "\r", "\n"}}}},
    {"UecpAt1200Baud",
     {"--protocol", "uecp", "--acknowledge", "--answer-baud", "1200"},
     {{kUecpPi,
       {"\xFE", std::string(1, '\0'), std::string(1, '\0'), "\x01", "\x02", "\x18",
        std::string(1, '\0'), "\x63", "\xE1", "\xFF"}}}},
    {"AsciiInBursts",
     {"--protocol", "ascii", "--burst", "4", "--burst-pause", "150"},
     {{"PS=KEM FM\rPS\r", {"+\r\nK", "EM F", "M  \r", "\n"}}}},
    {"UecpInBursts",
     {"--protocol", "uecp", "--acknowledge", "--burst", "4", "--burst-pause", "150"},
     {{kUecpPi, {kUecpAck.substr(0, 4), kUecpAck.substr(4, 4), kUecpAck.substr(8)}}}},
};

struct LineRow {
    Wire wire;
    LineCase line;
};

void PrintTo(const LineRow& row, std::ostream* os) {
    *os << row.line.name << row.wire.name;
}

std::vector<LineRow> lineRows() {
    std::vector<LineRow> rows;
    for (const LineCase& line : kLineCases)
        for (const Wire& wire : kWires)
            rows.push_back({wire, line});
    return rows;
}

std::string joined(const std::vector<std::string>& pieces) {
    std::string all;
    for (const std::string& piece : pieces)
        all += piece;
    return all;
}

class EmulatorAnswerLine : public testing::TestWithParam<LineRow> {};

// Over UDP the pieces are the datagrams, exactly. Over the pseudo-terminal and TCP a read takes
// what has arrived, so a slow reader may find two pieces in one read: each read must end where
// a piece ends, and pieces written 150 ms apart come in separate reads.
TEST_P(EmulatorAnswerLine, AnswersArriveInThePiecesOfTheLine) {
    const LineRow& row = GetParam();
    TempDir dir;
    std::vector<std::string> args = row.line.args;
    args.insert(args.end(), row.wire.args.begin(), row.wire.args.end());
    EmulatorProcess emulator(dir.path(), args);
    kem::test::Client client(emulator.linkPath());
    const bool datagrams = std::string(row.wire.name) == "Udp";
    const bool paced = std::find(args.begin(), args.end(), "--answer-baud") != args.end();
    for (const Exchange& exchange : row.line.exchanges) {
        SCOPED_TRACE(exchange.sent);
        client.send(exchange.sent);
        const std::string expected = joined(exchange.pieces);
        const std::vector<std::string> got = client.readPieces(expected.size(), 3s);
        ASSERT_EQ(joined(got), expected);
        if (datagrams) {
            EXPECT_EQ(got, exchange.pieces);
            continue;
        }
        // Where the pieces end.
        std::vector<std::size_t> ends;
        std::size_t at = 0;
        for (const std::string& piece : exchange.pieces)
            ends.push_back(at += piece.size());
        at = 0;
        for (const std::string& read : got) {
            at += read.size();
            EXPECT_NE(std::find(ends.begin(), ends.end(), at), ends.end())
                << "a read ends within a piece, at byte " << at;
        }
        if (!paced) {
            EXPECT_EQ(got.size(), exchange.pieces.size()) << "pieces 150 ms apart, read apart";
        } else {
            EXPECT_GT(got.size(), 1u) << "bytes 8.3 ms apart, not all in one read";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Faults, EmulatorAnswerLine, testing::ValuesIn(lineRows()),
                         [](const auto& row) {
                             return std::string(row.param.line.name) + row.param.wire.name;
                         });

// Every second answer comes 800 ms late, and the one behind it waits for it: the answers stay
// in their order, none lost, none overtaking.
TEST(EmulatorAnswerLate, EveryNthAnswerIsLateAndHoldsBackTheNext) {
    TempDir dir;
    EmulatorProcess emulator(dir.path(),
                             {"--protocol", "ascii", "--answer-late", "800", "--late-every", "2"});
    PortClient client(emulator.linkPath());
    client.write("PI\r");
    EXPECT_EQ(client.read(6, 2s), "0000\r\n") << "the first answer on time";
    client.write("PI=C201\rPI\r");
    ASSERT_TRUE(
        emulator.waitForState([](const EmulatorState& s) { return s.number("pi") == 0xC201; }));
    // Both lines are taken; neither answer has come, well before the 800 ms are over.
    EXPECT_EQ(client.read(1, 100ms), "");
    EXPECT_EQ(client.read(9, 3s), "+\r\nC201\r\n");
    client.write("PI\r");
    EXPECT_EQ(client.read(1, 100ms), "") << "the fourth is late again";
    EXPECT_EQ(client.read(6, 3s), "C201\r\n");
}

// A late answer goes to the client it answers: over UDP to the sender of its line, over TCP to
// its connection only, never to a client that sent meanwhile.
TEST(EmulatorAnswerLate, GoesToTheClientItAnswers) {
    for (const char* wire : {"udp://127.0.0.1:0", "tcp://127.0.0.1:0"}) {
        SCOPED_TRACE(wire);
        TempDir dir;
        EmulatorProcess emulator(dir.path(),
                                 {"--protocol", "ascii", "--answer-late", "300", "--listen", wire});
        kem::test::Client first(emulator.linkPath());
        first.send("PI\r");
        ASSERT_TRUE(emulator.waitForCommands(1));
        // Over TCP the second connection replaces the first.
        kem::test::Client second(emulator.linkPath());
        second.send("PS\r");
        ASSERT_TRUE(emulator.waitForCommands(2));
        const bool udp = std::string_view(wire).starts_with("udp");
        EXPECT_EQ(joined(second.readPieces(10, 2s)), "        \r\n");
        EXPECT_EQ(joined(second.readPieces(1, 500ms)), "") << "nothing of the first's answer";
        if (udp) {
            EXPECT_EQ(joined(first.readPieces(6, 2s)), "0000\r\n");
        }
    }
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
        ArgumentCase{"CountMissing", {"--exit-after"}, 2, "--exit-after needs a value"},
        ArgumentCase{"HelpNamesTheLineBack", {"--help"}, 0, "--split-line-ends MS"},
        ArgumentCase{"AnswerBaudZero", {"--answer-baud", "0"}, 2, "--answer-baud wants"},
        ArgumentCase{"SplitNoNumber", {"--split-line-ends", "1ms"}, 2, "--split-line-ends wants"},
        ArgumentCase{"SplitZero", {"--split-line-ends", "0"}, 2, "--split-line-ends wants"},
        ArgumentCase{"BurstTooLarge", {"--burst", "4097"}, 2, "--burst wants"},
        ArgumentCase{"BurstPauseAlone", {"--burst-pause", "10"}, 2, "--burst-pause needs --burst"},
        ArgumentCase{"LateBeyondAMinute", {"--answer-late", "60001"}, 2, "--answer-late wants"},
        ArgumentCase{
            "LateEveryAlone", {"--late-every", "2"}, 2, "--late-every needs --answer-late"},
        ArgumentCase{"LateEveryZero",
                     {"--answer-late", "600", "--late-every", "0"},
                     2,
                     "--late-every wants"},
        ArgumentCase{
            "EchoOfUecp", {"--protocol", "uecp", "--echo"}, 2, "--echo needs --protocol ascii"}),
    [](const auto& test) { return std::string(test.param.name); });

}  // namespace
