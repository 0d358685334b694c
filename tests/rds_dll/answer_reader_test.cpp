// The reader of ASCII answers on its own: lines as real lines bring them (a CR LF split over
// reads, CR or LF alone, an answer begun before the next question, lines over 255 bytes in one
// read or in pieces), and what each line means to the question or command waiting for it.
#include "answer_reader.h"

#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace kem::rds {
namespace {

// A piece of this text stands for the next question going out between two reads.
constexpr const char* kQuestion = "<question>";

std::vector<std::string> linesOf(const std::vector<std::string>& pieces) {
    AnswerReader reader;
    std::vector<std::string> lines;
    for (const std::string& piece : pieces) {
        if (piece == kQuestion) {
            reader.questionSent();
            continue;
        }
        for (const char byte : piece)
            if (auto line = reader.push(static_cast<std::uint8_t>(byte)))
                lines.push_back(std::move(*line));
    }
    return lines;
}

struct ReaderCase {
    const char* name;
    std::vector<std::string> pieces;
    std::vector<std::string> lines;
};

void PrintTo(const ReaderCase& c, std::ostream* out) {
    *out << c.name;
}

const std::string kOverlong(4000, 'x');
const std::string kLongest(255, 'x');

std::vector<std::string> overlongInPieces() {
    std::vector<std::string> pieces;
    for (std::size_t at = 0; at < kOverlong.size(); at += 100)
        pieces.push_back(kOverlong.substr(at, 100));
    pieces.push_back("\r\n");
    pieces.push_back(kQuestion);
    pieces.push_back("C201\r\n");
    return pieces;
}

const ReaderCase kReaderCases[] = {
    {"LfOfCrLfAfterTheNextQuestion", {"C201\r", kQuestion, "\n", "KEM FM\r\n"}, {"C201", "KEM FM"}},
    {"LfOfCrLfMuchLater", {"C201\r", kQuestion, kQuestion, "\n", "1\r\n"}, {"C201", "1"}},
    {"LfAloneEndsAnEmptyLine", {"\n", "C201\n", "\n"}, {"", "C201", ""}},
    {"CrAlone", {"C201\r", kQuestion, "KEM FM\r"}, {"C201", "KEM FM"}},
    {"EmptyLineAfterCrLfIsALine", {"RT1=\r\n\r\n"}, {"RT1=", ""}},
    {"LateAnswerBegunBeforeTheNextQuestion", {"KEM F", kQuestion, "M  \r\n", "C201\r\n"}, {"C201"}},
    {"LateAnswerWholeBeforeTheNextQuestionIsTheSessionsToDrop",
     {"KEM FM\r\n", kQuestion, "C201\r\n"},
     {"KEM FM", "C201"}},
    {"OverlongInOneRead", {kOverlong + "\r\nC201\r\n"}, {"C201"}},
    {"OverlongInPieces", overlongInPieces(), {"C201"}},
    {"OverlongEndedByLfAlone", {kOverlong + "\nC201\n"}, {"C201"}},
    {"LongestLineIsTaken", {kLongest + "\r\n"}, {kLongest}},
    {"OneByteOverTheLongestIsDropped", {kLongest + "y\r\n+\r\n"}, {"+"}},
    {"EchoAndAnswer", {"VER\r", "\nrds 1.0\r", "\n"}, {"VER", "rds 1.0"}},
};

class Reader : public testing::TestWithParam<ReaderCase> {};

TEST_P(Reader, GivesTheLinesOfAnAnswer) {
    EXPECT_EQ(linesOf(GetParam().pieces), GetParam().lines);
}

INSTANTIATE_TEST_SUITE_P(Lines, Reader, testing::ValuesIn(kReaderCases),
                         [](const auto& row) { return std::string(row.param.name); });

// Two answers with CR LF, cut into two reads at every place, the next question going out
// between them: the same two lines each time, never an empty one.
TEST(ReaderSplit, ACutAnywhereGivesTheSameLines) {
    const std::string stream = "C201\r\nKEM FM  \r\n+\r\n";
    for (std::size_t cut = 0; cut <= stream.size(); ++cut) {
        SCOPED_TRACE(cut);
        const std::string first = stream.substr(0, cut);
        const bool betweenLines = first.empty() || first.back() == '\r' || first.back() == '\n';
        std::vector<std::string> pieces{first};
        if (betweenLines)
            pieces.push_back(kQuestion);
        pieces.push_back(stream.substr(cut));
        EXPECT_EQ(linesOf(pieces), (std::vector<std::string>{"C201", "KEM FM  ", "+"}));
    }
}

struct ReplyCase {
    const char* name;
    const char* line;
    const char* asked;  // the bare name asked; null for a command line
    ReplyKind kind;
    const char* value;
};

void PrintTo(const ReplyCase& c, std::ostream* out) {
    *out << c.name;
}

const ReplyCase kReplyCases[] = {
    {"BareValue", "C201", "PI", ReplyKind::Value, "C201"},
    {"NamedValue", "PI=C201", "PI", ReplyKind::Value, "C201"},
    {"NamedInAnotherCase", "pi=c201", "PI", ReplyKind::Value, "c201"},
    {"EmptyNamedValue", "RT1=", "RT1", ReplyKind::Value, ""},
    {"EmptyLine", "", "RT1", ReplyKind::Value, ""},
    {"NamedValueHoldingEquals", "RT1=A=B", "RT1", ReplyKind::Value, "A=B"},
    {"BareValueHoldingEquals", "1+1=2", "RT1", ReplyKind::Value, "1+1=2"},
    {"AnotherQuestionsAnswer", "LTO=+4", "VER", ReplyKind::PassedOver, ""},
    {"AnotherQuestionsAnswerInLowerCase", "pi=C201", "PS", ReplyKind::PassedOver, ""},
    {"Echo", "VER", "VER", ReplyKind::PassedOver, ""},
    {"EchoInLowerCase", "ver", "VER", ReplyKind::PassedOver, ""},
    {"DoneSentApart", "+", "PS", ReplyKind::PassedOver, ""},
    {"UnknownCommand", "!", "PSW", ReplyKind::Refused, ""},
    {"BadValue", "-", "PS", ReplyKind::Refused, ""},
    {"PartlyDone", "/", "PS", ReplyKind::Refused, ""},
    {"CommandDone", "+", nullptr, ReplyKind::Done, ""},
    {"CommandRefused", "-", nullptr, ReplyKind::Refused, ""},
    {"CommandEcho", "PI=C201", nullptr, ReplyKind::PassedOver, ""},
    {"CommandGetsALateValue", "C201", nullptr, ReplyKind::PassedOver, ""},
};

class Replies : public testing::TestWithParam<ReplyCase> {};

TEST_P(Replies, SayWhatALineAnswers) {
    const ReplyCase& c = GetParam();
    const Reply reply = c.asked ? replyToQuestion(c.line, c.asked) : replyToCommand(c.line);
    EXPECT_EQ(reply.kind, c.kind);
    EXPECT_EQ(reply.value, c.value);
}

INSTANTIATE_TEST_SUITE_P(Lines, Replies, testing::ValuesIn(kReplyCases),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace kem::rds
