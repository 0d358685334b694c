// The line back to the client (emulator/answer_line.h): which bytes of the answers go in which
// piece, and when, for each fault a real line shows and for some of them at once. Times are
// given, so every piece and every time is exact.
#include "answer_line.h"

#include <cmath>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace kem::emulator {
namespace {

struct Put {
    std::string bytes;
    Outgoing kind = Outgoing::Answer;
    double at = 0.0;
    double delay = 0.0;
};

struct Piece {
    std::string bytes;
    double dueAt;
};

struct Case {
    const char* name;
    AnswerFaults faults;
    std::vector<Put> puts;
    std::vector<Piece> pieces;
};

void PrintTo(const Case& c, std::ostream* out) {
    *out << c.name;
}

constexpr double kByte1200 = 10.0 / 1200;

const Case kCases[] = {
    {"NoFaultEachAnswerWhole", {}, {{"C201\r\n", Outgoing::Answer, 1.0}}, {{"C201\r\n", 1.0}}},
    {"AnswerDelayHoldsItBack", {}, {{"R", Outgoing::Answer, 1.0, 0.25}}, {{"R", 1.25}}},
    {"SplitLineEndsTheLfApart",
     {.lineEndGapSeconds = 0.02},
     {{"+\r\n", Outgoing::Answer, 1.0}, {"C201\r\n", Outgoing::Answer, 1.0}},
     // The second answer waits behind the first one's LF.
     {{"+\r", 1.0}, {"\nC201\r", 1.02}, {"\n", 1.04}}},
    {"SplitLineEndsLeavesALoneCrAndLfWhole",
     {.lineEndGapSeconds = 0.02},
     {{"A\rB\nC", Outgoing::Answer, 1.0}},
     {{"A\rB\nC", 1.0}}},
    {"BaudByteByByte",
     {.baud = 1200},
     {{"+\r\n", Outgoing::Answer, 1.0}},
     {{"+", 1.0 + kByte1200}, {"\r", 1.0 + 2 * kByte1200}, {"\n", 1.0 + 3 * kByte1200}}},
    {"BaudLineBusyWithTheAnswerBefore",
     {.baud = 1200},
     {{"+\r", Outgoing::Answer, 1.0}, {"-", Outgoing::Answer, 1.0}},
     {{"+", 1.0 + kByte1200}, {"\r", 1.0 + 2 * kByte1200}, {"-", 1.0 + 3 * kByte1200}}},
    {"BurstsOfAtMostNBytesAPauseApart",
     {.burstBytes = 4, .burstPauseSeconds = 0.016},
     {{"Radio KEM\r\n", Outgoing::Answer, 1.0}},
     {{"Radi", 1.0}, {"o KE", 1.016}, {"M\r\n", 1.032}}},
    {"BurstGathersBytesOfASlowLine",
     // Bytes 8.3 ms apart, the adapter hands over each 20 ms what came meanwhile.
     {.baud = 1200, .burstBytes = 62, .burstPauseSeconds = 0.02},
     {{"ABCDE", Outgoing::Answer, 1.0}},
     {{"A", 1.0 + kByte1200}, {"BC", 1.0 + kByte1200 + 0.02}, {"DE", 1.0 + kByte1200 + 0.04}}},
    {"LateEveryAnswer",
     {.lateSeconds = 0.7},
     {{"+\r\n", Outgoing::Answer, 1.0}, {"C201\r\n", Outgoing::Answer, 2.0}},
     {{"+\r\n", 1.7}, {"C201\r\n", 2.7}}},
    {"LateEverySecondAnswerHoldsBackTheNext",
     {.lateSeconds = 0.7, .lateEvery = 2},
     {{"1\r\n", Outgoing::Answer, 1.0},
      {"2\r\n", Outgoing::Answer, 1.1},
      {"3\r\n", Outgoing::Answer, 1.2},
      {"4\r\n", Outgoing::Answer, 2.0}},
     {{"1\r\n", 1.0}, {"2\r\n3\r\n", 1.8}, {"4\r\n", 2.7}}},
    {"EchoIsNeverLate",
     {.lateSeconds = 0.7},
     {{"PI\r", Outgoing::Echo, 1.0}, {"C201\r\n", Outgoing::Answer, 1.0}},
     {{"PI\r", 1.0}, {"C201\r\n", 1.7}}},
    {"EchoAndSplitAnswerInTurn",
     {.lineEndGapSeconds = 0.02},
     {{"PI\r", Outgoing::Echo, 1.0}, {"C201\r\n", Outgoing::Answer, 1.0}},
     {{"PI\rC201\r", 1.0}, {"\n", 1.02}}},
};

class AnswerLineTest : public testing::TestWithParam<Case> {};

TEST_P(AnswerLineTest, PiecesAndTimes) {
    const Case& c = GetParam();
    AnswerLine line(c.faults);
    for (const Put& put : c.puts) {
        const std::vector<std::uint8_t> bytes(put.bytes.begin(), put.bytes.end());
        line.put(bytes, put.kind, put.at, put.delay);
    }
    std::vector<Piece> got;
    while (const std::optional<double> due = line.nextDue()) {
        EXPECT_FALSE(line.takeDue(*due - 1e-6)) << "nothing before it is due";
        const std::optional<AnswerPiece> piece = line.takeDue(*due);
        ASSERT_TRUE(piece);
        got.push_back({std::string(piece->bytes.begin(), piece->bytes.end()), piece->dueAt});
    }
    EXPECT_TRUE(line.empty());
    ASSERT_EQ(got.size(), c.pieces.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].bytes, c.pieces[i].bytes) << "piece " << i;
        EXPECT_NEAR(got[i].dueAt, c.pieces[i].dueAt, 1e-9) << "piece " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Faults, AnswerLineTest, testing::ValuesIn(kCases),
                         [](const auto& row) { return std::string(row.param.name); });

// A piece taken is written: what is queued after it never joins it, even when due at once.
TEST(AnswerLine, APieceWrittenTakesNoMoreBytes) {
    AnswerLine line;
    const std::vector<std::uint8_t> first{'+', '\r', '\n'};
    line.put(first, Outgoing::Answer, 1.0);
    const auto written = line.takeDue(1.0);
    ASSERT_TRUE(written);
    line.put(first, Outgoing::Answer, 1.0);
    const auto next = line.takeDue(1.0);
    ASSERT_TRUE(next);
    EXPECT_EQ(written->bytes.size(), 3u);
    EXPECT_EQ(next->bytes.size(), 3u);
}

// Answers due at once for two clients go apart, each piece to its own.
TEST(AnswerLine, PiecesForTwoClientsStayApart) {
    AnswerLine line;
    const std::vector<std::uint8_t> answer{'+', '\r', '\n'};
    line.put(answer, Outgoing::Answer, 1.0, 0.0, 7);
    line.put(answer, Outgoing::Answer, 1.0, 0.0, 8);
    const auto first = line.takeDue(1.0);
    const auto second = line.takeDue(1.0);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->target, 7u);
    EXPECT_EQ(second->target, 8u);
    EXPECT_EQ(first->bytes, answer);
    EXPECT_EQ(second->bytes, answer);
}

}  // namespace
}  // namespace kem::emulator
