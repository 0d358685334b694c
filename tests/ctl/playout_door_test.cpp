// What kem-rds-ctl listen makes of a playout system's lines, without sockets: the lines cut from
// the bytes, each line's answer and title, and the door's pace: a burst, then a title each
// refill, the latest winning, and a failed title sent again. Time is given, not waited for.
#include "playout_door.h"

#include <chrono>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "case_name.h"
#include "playout_line.h"

namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;
using kem::ctl::DoorLimits;
using kem::ctl::PlayoutAnswer;
using kem::ctl::PlayoutDoor;
using kem::ctl::PlayoutItem;
using kem::ctl::PlayoutLineReader;
using kem::ctl::PlayoutParser;

PlayoutItem textItem(const std::string& text) {
    return {text, std::nullopt, std::nullopt};
}

// --- Lines ----------------------------------------------------------------------------------

struct ReaderCase {
    const char* name;
    std::vector<std::string> chunks;
    bool finish;                     // a datagram's end after the chunks
    std::vector<std::string> lines;  // "<long>" for a line given as too long
};

void PrintTo(const ReaderCase& c, std::ostream* os) {
    *os << c.name;
}

class LineReaderTest : public testing::TestWithParam<ReaderCase> {};

TEST_P(LineReaderTest, CutsLinesAtAnyEndAndRefusesLongOnes) {
    const ReaderCase& c = GetParam();
    PlayoutLineReader reader;
    std::vector<std::string> lines;
    const auto take = [&](const PlayoutLineReader::Line& line) {
        lines.push_back(line.tooLong ? "<long>" : line.text);
    };
    for (const std::string& chunk : c.chunks)
        reader.feed(chunk, take);
    if (c.finish)
        reader.finish(take);
    EXPECT_EQ(lines, c.lines);
}

const std::string kLongest(kem::ctl::kMaxPlayoutLine, 'x');

INSTANTIATE_TEST_SUITE_P(
    Streams, LineReaderTest,
    testing::Values(
        ReaderCase{"CrLf", {"TEXT=a\r\nTEXT=b\r\n"}, false, {"TEXT=a", "TEXT=b"}},
        ReaderCase{"CrAlone", {"TEXT=a\rTEXT=b\r"}, false, {"TEXT=a", "TEXT=b"}},
        ReaderCase{"LfAlone", {"TEXT=a\nTEXT=b\n"}, false, {"TEXT=a", "TEXT=b"}},
        ReaderCase{
            "CrLfSplitBetweenReads", {"TEXT=a\r", "\nTEXT=b\r\n"}, false, {"TEXT=a", "TEXT=b"}},
        ReaderCase{"LineSplitBetweenReads", {"TEX", "T=a", "b\r\n"}, false, {"TEXT=ab"}},
        ReaderCase{"UnendedLineWaitsInAStream", {"TEXT=a"}, false, {}},
        ReaderCase{"DatagramEndEndsTheLine", {"TEXT=a"}, true, {"TEXT=a"}},
        ReaderCase{"EmptyLinesSkipped", {"\r\n\r\n\nTEXT=a\r\n\r\n"}, true, {"TEXT=a"}},
        ReaderCase{"LongestLineTaken", {kLongest + "\r\n"}, false, {kLongest}},
        ReaderCase{"LongerRefusedOnceAndSkippedToItsEnd",
                   {kLongest + "yyy", std::string(5000, 'z'), "\r\nTEXT=next\r\n"},
                   false,
                   {"<long>", "TEXT=next"}},
        ReaderCase{"LongerRefusedAtADatagramEnd", {kLongest + "y"}, true, {"<long>"}}),
    kem::test::caseName<ReaderCase>);

TEST(LineReaderTest, ACutDatagramLosesItsLastLine) {
    PlayoutLineReader reader;
    std::vector<std::string> lines;
    const auto take = [&](const PlayoutLineReader::Line& line) {
        lines.push_back(line.tooLong ? "<long>" : line.text);
    };
    reader.feed("TEXT=a\r\nTEXT=b", take);
    reader.abandon(take);
    reader.feed("TEXT=c", take);
    reader.finish(take);
    EXPECT_EQ(lines, (std::vector<std::string>{"TEXT=a", "<long>", "TEXT=c"}));
}

// --- Commands -------------------------------------------------------------------------------

struct ParserCase {
    const char* name;
    std::vector<std::string> lines;
    std::string answers;  // one character a line
    std::vector<PlayoutItem> items;
    bool flushAtEnd = false;  // the pair's wait over after the lines
};

void PrintTo(const ParserCase& c, std::ostream* os) {
    *os << c.name;
}

class PlayoutParserTest : public testing::TestWithParam<ParserCase> {};

TEST_P(PlayoutParserTest, AnswersEachLineAndGivesItsTitles) {
    const ParserCase& c = GetParam();
    PlayoutParser parser(kem::encoder::TextReading{std::nullopt, "CP1251"});
    std::string answers;
    std::vector<PlayoutItem> items;
    for (const std::string& line : c.lines) {
        PlayoutParser::Result result = parser.take(line);
        answers += static_cast<char>(result.answer);
        items.insert(items.end(), result.items.begin(), result.items.end());
    }
    if (c.flushAtEnd) {
        if (auto lone = parser.flush())
            items.push_back(*lone);
    }
    EXPECT_EQ(answers, c.answers);
    EXPECT_EQ(items, c.items);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, PlayoutParserTest,
    testing::Values(
        ParserCase{"Text", {"TEXT=Artist - Title"}, "+", {textItem("Artist - Title")}},
        ParserCase{"Aliases",
                   {"DPS=a", "RT=b", "RT1=c", "DPS1=d"},
                   "++++",
                   {textItem("a"), textItem("b"), textItem("c"), textItem("d")}},
        ParserCase{"NamesInAnyCase", {"text=a", "Dps=b"}, "++", {textItem("a"), textItem("b")}},
        ParserCase{"StoreMarkIgnored", {"*TEXT=a"}, "+", {textItem("a")}},
        ParserCase{"ValueKeepsItsEqualsAndSpaces", {"TEXT= a=b "}, "+", {textItem(" a=b ")}},
        ParserCase{"UnknownCommand", {"PS=RADIO", "FOO=1", "=x"}, "!!!", {}},
        ParserCase{"QueryNotAnswered", {"TEXT", "??"}, "!!", {}},
        ParserCase{"EmptyValueIsBad", {"TEXT=", "ARTIST="}, "--", {}},
        ParserCase{"CodePageValueReadInIt",
                   {"TEXT=\xcd\xee\xe2\xee\xf1\xf2\xe8"},
                   "+",
                   {textItem("Новости")}},
        ParserCase{"Utf8ValueKept", {"TEXT=Новости"}, "+", {textItem("Новости")}},
        // What would put nothing, or garbage, on air is a bad value, as an empty one is.
        ParserCase{"BlankOrNoTextValueIsBad",
                   {"TEXT=   ", "DPS=\x01\x02\x03\x04", "ARTIST=\t"},
                   "---",
                   {}},
        ParserCase{"ArtistThenTitle",
                   {"ARTIST=Band", "TITLE=Song"},
                   "++",
                   {PlayoutItem{"Band - Song", "Band", "Song"}}},
        ParserCase{"TitleThenArtist",
                   {"title=Song", "artist=Band"},
                   "++",
                   {PlayoutItem{"Band - Song", "Band", "Song"}}},
        ParserCase{"LoneArtistGoesBeforeAText",
                   {"ARTIST=Band", "TEXT=News"},
                   "++",
                   {PlayoutItem{"Band", "Band", std::nullopt}, textItem("News")}},
        ParserCase{"LoneTitleGoesAfterItsWait",
                   {"TITLE=Song"},
                   "+",
                   {PlayoutItem{"Song", std::nullopt, "Song"}},
                   true},
        ParserCase{"SecondArtistMakesTheFirstGoAlone",
                   {"ARTIST=A", "ARTIST=B", "TITLE=T"},
                   "+++",
                   {PlayoutItem{"A", "A", std::nullopt}, PlayoutItem{"B - T", "B", "T"}}},
        ParserCase{"UnknownLineBetweenThePairKeepsIt",
                   {"ARTIST=Band", "PS=RADIO", "TITLE=Song"},
                   "+!+",
                   {PlayoutItem{"Band - Song", "Band", "Song"}}}),
    kem::test::caseName<ParserCase>);

// --- The door -------------------------------------------------------------------------------

class PlayoutDoorTest : public testing::Test {
protected:
    using Clock = PlayoutDoor::Clock;

    PlayoutDoorTest()
        : door_(
              kem::encoder::TextReading{std::nullopt, "CP1251"},
              [this](const PlayoutItem& item) {
                  sent_.push_back(item.text);
                  return landing_;
              },
              {}, limits()) {}

    static DoorLimits limits() {
        DoorLimits limits;
        limits.burst = 3;
        limits.refill = 500ms;
        limits.pairWait = 1s;
        return limits;
    }

    std::string line(const std::string& text, Clock::time_point at,
                     kem::ctl::DoorSource source = 1) {
        return door_.take(source, "127.0.0.1:5000", text + "\r\n", PlayoutDoor::End::Stream, at);
    }

    Clock::time_point t0_ = Clock::now();
    std::vector<std::string> sent_;
    bool landing_ = true;
    PlayoutDoor door_;
};

TEST_F(PlayoutDoorTest, AnswersEachLineOfATcpRead) {
    EXPECT_EQ(door_.take(1, "c", "TEXT=a\r\nPS=X\r\nTEXT=\r\n" + std::string(600, 'x') + "\r\n",
                         PlayoutDoor::End::Stream, t0_),
              "+\r\n!\r\n-\r\n-\r\n");
}

// A playout system on Windows may start each datagram, or its TCP stream, with a byte-order mark.
TEST_F(PlayoutDoorTest, AByteOrderMarkAtTheStartNamesTheEncodingAndIsTakenOff) {
    EXPECT_EQ(door_.take(kem::ctl::kDatagramSource, "u", "\xEF\xBB\xBFTEXT=Marked\r\n",
                         PlayoutDoor::End::Datagram, t0_),
              "+\r\n");
    // UTF-16: its line ends are two bytes; one datagram's mark does not carry to the next.
    const std::string utf16 = "\xFF\xFET\0E\0X\0T\0=\0\x1D\x04\x3E\x04\r\0\n\0"s;
    EXPECT_EQ(
        door_.take(kem::ctl::kDatagramSource, "u", utf16, PlayoutDoor::End::Datagram, t0_ + 1s),
        "+\r\n");
    EXPECT_EQ(door_.take(kem::ctl::kDatagramSource, "u", "TEXT=\xcd\xee",
                         PlayoutDoor::End::Datagram, t0_ + 2s),
              "+\r\n");
    // Over TCP a segment may end in the middle of a unit.
    EXPECT_EQ(door_.take(1, "c", utf16.substr(0, 9), PlayoutDoor::End::Stream, t0_ + 3s), "");
    EXPECT_EQ(door_.take(1, "c", utf16.substr(9), PlayoutDoor::End::Stream, t0_ + 3s), "+\r\n");
    EXPECT_EQ(sent_, (std::vector<std::string>{"Marked", "Но", "Но", "Но"}));
}

TEST_F(PlayoutDoorTest, SendsABurstThenOneEachRefillTheLatestWinning) {
    for (int i = 1; i <= 8; ++i)
        (void)line("TEXT=t" + std::to_string(i), t0_);
    EXPECT_EQ(sent_, (std::vector<std::string>{"t1", "t2", "t3"}));
    ASSERT_TRUE(door_.due());
    EXPECT_EQ(*door_.due(), t0_ + 500ms);

    door_.poll(t0_ + 499ms);
    EXPECT_EQ(sent_.size(), 3u);
    door_.poll(t0_ + 500ms);
    EXPECT_EQ(sent_.back(), "t8");
    EXPECT_EQ(sent_.size(), 4u);
    EXPECT_FALSE(door_.due());

    // A quiet while fills the bucket again.
    for (int i = 1; i <= 3; ++i)
        (void)line("TEXT=u" + std::to_string(i), t0_ + 5s);
    EXPECT_EQ(sent_.back(), "u3");
    EXPECT_EQ(sent_.size(), 7u);
}

TEST_F(PlayoutDoorTest, LinesOfOneReadGoAsTheirLastTitle) {
    (void)door_.take(1, "c", "TEXT=a\r\nTEXT=b\r\nTEXT=c\r\n", PlayoutDoor::End::Stream, t0_);
    EXPECT_EQ(sent_, std::vector<std::string>{"c"});
}

TEST_F(PlayoutDoorTest, AFailedTitleIsSentAgainUntilANewerOneReplacesIt) {
    landing_ = false;
    (void)line("TEXT=first", t0_);
    ASSERT_EQ(door_.due(), t0_ + 1s);
    door_.poll(t0_ + 1s);
    EXPECT_EQ(sent_, (std::vector<std::string>{"first", "first"}));
    ASSERT_EQ(door_.due(), t0_ + 3s);

    // The newer title is tried at once, and its waits start again from the shortest.
    (void)line("TEXT=second", t0_ + 2s);
    EXPECT_EQ(door_.due(), t0_ + 3s);
    door_.poll(t0_ + 3s);
    landing_ = true;
    ASSERT_EQ(door_.due(), t0_ + 5s);
    door_.poll(t0_ + 5s);
    EXPECT_EQ(sent_, (std::vector<std::string>{"first", "first", "second", "second", "second"}));
    EXPECT_FALSE(door_.due());
}

TEST_F(PlayoutDoorTest, AnArtistWithoutItsTitleGoesAloneAfterTheWait) {
    (void)line("ARTIST=Band", t0_);
    EXPECT_TRUE(sent_.empty());
    ASSERT_EQ(door_.due(), t0_ + 1s);
    door_.poll(t0_ + 999ms);
    EXPECT_TRUE(sent_.empty());
    door_.poll(t0_ + 1s);
    EXPECT_EQ(sent_, std::vector<std::string>{"Band"});
}

TEST_F(PlayoutDoorTest, PairsAreKeptApartForEachClient) {
    (void)line("ARTIST=Band", t0_, 1);
    (void)line("TITLE=Other", t0_, 2);
    EXPECT_TRUE(sent_.empty());
    (void)line("TITLE=Song", t0_, 1);
    EXPECT_EQ(sent_, std::vector<std::string>{"Band - Song"});
    // A client gone: what it left waiting goes alone.
    door_.forget(2, t0_);
    EXPECT_EQ(sent_, (std::vector<std::string>{"Band - Song", "Other"}));
}

TEST_F(PlayoutDoorTest, ADatagramsEndEndsItsLastLine) {
    (void)door_.take(kem::ctl::kDatagramSource, "u", "TEXT=a", PlayoutDoor::End::Datagram, t0_);
    (void)door_.take(kem::ctl::kDatagramSource, "u", "TEXT=b\r\nTEXT=cut",
                     PlayoutDoor::End::CutDatagram, t0_ + 1s);
    EXPECT_EQ(sent_, (std::vector<std::string>{"a", "b"}));
}

}  // namespace
