// The encoder's decoding of the wire protocol, fed byte by byte with chosen arrival times.
#include "command_decoder.h"

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "line_pacer.h"
#include "options.h"
#include "report.h"

namespace kem::emulator {
namespace {

// Bytes that arrive together at one time.
struct Burst {
    double at = 0.0;
    std::vector<std::uint8_t> bytes;
};

struct DecoderCase {
    const char* name;
    std::vector<Burst> line;
    std::vector<std::string> events;  // descriptions, in order
    std::vector<std::string> state;   // lines the state file must hold afterwards
};

void PrintTo(const DecoderCase& c, std::ostream* os) {
    *os << c.name;
}

std::vector<std::uint8_t> textCommand(std::uint8_t lengthByte, const std::string& text) {
    std::vector<std::uint8_t> bytes{55, lengthByte};
    bytes.insert(bytes.end(), text.begin(), text.end());
    return bytes;
}

std::vector<std::uint8_t> concat(std::vector<std::uint8_t> a, const std::vector<std::uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

std::string repeat(const std::string& part, int times) {
    std::string out;
    for (int i = 0; i < times; ++i)
        out += part;
    return out;
}

struct Outcome {
    std::vector<std::string> events;
    std::vector<std::uint8_t> replies;
};

Outcome feedAll(CommandDecoder& decoder, const std::vector<Burst>& line) {
    Outcome outcome;
    for (const Burst& burst : line) {
        for (const std::uint8_t byte : burst.bytes) {
            const FeedResult result = decoder.feed(byte, burst.at);
            for (const DecoderEvent& event : result.events)
                outcome.events.push_back(event.description);
            if (result.reply)
                outcome.replies.push_back(*result.reply);
        }
    }
    return outcome;
}

class DecoderTable : public ::testing::TestWithParam<DecoderCase> {};

TEST_P(DecoderTable, EventsAndState) {
    const DecoderCase& c = GetParam();
    CommandDecoder decoder;
    const Outcome outcome = feedAll(decoder, c.line);
    EXPECT_EQ(outcome.events, c.events);
    const std::string stateFile = "\n" + formatStateFile(decoder.state());
    for (const std::string& line : c.state)
        EXPECT_NE(stateFile.find("\n" + line + "\n"), std::string::npos)
            << "missing " << line << " in" << stateFile;
}

const std::string k64(64, 'A');

const DecoderCase kDecoderCases[] = {
    {"StatusQuery", {{0, {0x30}}}, {"STATUS -> R"}, {"status_queries=1", "commands=1"}},
    {"Pi", {{0, {53, 0xC2, 0x01}}}, {"PI 0xC201"}, {"pi=0xC201", "commands=1"}},
    {"Af",
     {{0, {54, 2, 140, 1, 224}}},
     {"AF count=2 codes=140,1,224"},
     {"af_count=2", "af_codes=140,1,224"}},
    {"AfCountOutOfRangeIsKeptAndNoted",
     {{0, {54, 7, 1, 2, 3}}},
     {"AF count=7 (out of range) codes=1,2,3"},
     {"af_count=7"}},
    {"TextStaysPendingUntilOnAir",
     {{0, textCommand(3, "ABC")}},
     {"TEXT len=3 \"ABC\""},
     {"pending_text=414243", "text=", "text_generation=0"}},
    {"OnAirPutsPendingTextOnAirAndCountsEveryTime",
     {{0, concat(textCommand(3, "ABC"), {60, 60})}},
     {"TEXT len=3 \"ABC\"", "ON AIR", "ON AIR"},
     {"pending_text=414243", "text=414243", "text_generation=2", "commands=3"}},
    {"EmptyText",
     {{0, concat(textCommand(0, ""), {60})}},
     {"TEXT len=0 \"\"", "ON AIR"},
     {"pending_text=", "text=", "text_generation=1"}},
    {"TextBytesAreDataNotCommands",
     {{0, textCommand(4, std::string("0<\r\"", 4))}},
     {"TEXT len=4 \"0<\\x0D\\x22\""},
     {"pending_text=303c0d22", "status_queries=0", "commands=1"}},
    {"LengthByteOver64IsTakenAs64",
     {{0, concat(textCommand(70, k64), {60})}},
     {"TEXT len=64 (length byte 70) \"" + k64 + "\"", "ON AIR"},
     {"text=" + repeat("41", 64), "text_generation=1"}},
    {"SwitchTime", {{0, {58, 12}}}, {"SWITCH TIME 12 s"}, {"switch_time=12"}},
    {"CharsPerStep", {{0, {59, 8}}}, {"CHARS PER STEP 8"}, {"chars_per_step=8"}},
    {"Pty", {{0, {64, 10}}}, {"PTY 10"}, {"pty=10"}},
    {"PtyOutOfRangeIsKeptAndNoted", {{0, {64, 40}}}, {"PTY 40 (out of range)"}, {"pty=40"}},
    {"FlagsNonZeroCountAsOne",
     {{0, {61, 0x80, 62, 0xFF, 63, 2, 65, 1, 66, 7, 67, 0x10, 68, 3}}},
     {"TP 1", "TA 1", "MS 1", "DI DYNAMIC PTY 1", "DI COMPRESSED 1", "DI ARTIFICIAL HEAD 1",
      "DI STEREO 1"},
     {"tp=1", "ta=1", "ms=1", "di_dynamic_pty=1", "di_compressed=1", "di_artificial_head=1",
      "di_stereo=1", "commands=7"}},
    {"FlagsZeroClear",
     {{0, {61, 1, 68, 1, 61, 0, 68, 0}}},
     {"TP 1", "DI STEREO 1", "TP 0", "DI STEREO 0"},
     {"tp=0", "di_stereo=0"}},
    {"Clock",
     {{0, {52, 0xB7, 0x06, 21, 30, 8}}},
     {"CLOCK date=0xB706 mjd=56195 (2012-09-25) 21:30 offset=+8"},
     {"clock_set=1", "date_word=0xB706", "hour=21", "minute=30", "offset=8"}},
    {"ClockNegativeOffset",
     {{0, {52, 0xDA, 0xB8, 0, 5, 0xF9}}},
     // 0xDAB8 >> 1 = 27996, the low 15 bits of MJD 60764 (2025-03-30).
     {"CLOCK date=0xDAB8 mjd=60764 (2025-03-30) 00:05 offset=-7"},
     {"clock_set=1", "offset=-7", "minute=5"}},
    {"UnknownByteIsSkipped",
     {{0, {0x99, 0x00, 53, 0x12, 0x34}}},
     {"UNKNOWN 0x99", "UNKNOWN 0x00", "PI 0x1234"},
     {"pi=0x1234", "commands=1"}},
    {"CommandSplitOverTimeCompletesWhileGapsStayWithinOneSecond",
     {{0.0, {52}}, {0.9, {0xB7, 0x06}}, {1.8, {21}}, {2.7, {30, 8}}},
     {"CLOCK date=0xB706 mjd=56195 (2012-09-25) 21:30 offset=+8"},
     {"clock_set=1", "last_complete=2.700000"}},
    {"GapOfExactlyOneSecondKeepsTheCommand",
     {{10.0, {53, 0x12}}, {11.0, {0x34}}},
     {"PI 0x1234"},
     {"pi=0x1234"}},
    {"GapOverOneSecondDropsTheCommandAndTheNextByteStartsOne",
     {{10.0, {54, 1, 140}}, {11.5, {53, 0xAB, 0xCD}}},
     {"DROPPED incomplete 0x36 after 1.5 s", "PI 0xABCD"},
     {"af_count=0", "af_codes=224,224,224", "pi=0xABCD", "commands=1", "last_complete=11.500000"}},
    {"DroppedTextKeepsTheOldPendingText",
     {{0.0, textCommand(2, "OK")}, {0.0, {55, 5, 'N', 'E'}}, {3.0, {60}}},
     {"TEXT len=2 \"OK\"", "DROPPED incomplete 0x37 after 3.0 s", "ON AIR"},
     {"pending_text=4f4b", "text=4f4b"}},
};

INSTANTIATE_TEST_SUITE_P(Commands, DecoderTable, ::testing::ValuesIn(kDecoderCases),
                         [](const auto& test) { return std::string(test.param.name); });

TEST(CommandDecoder, InitialStateHoldsTheEncoderDefaults) {
    const std::string expected =
        "pi=0x0000\npty=0\ntp=0\nta=0\nms=0\ndi_stereo=0\ndi_artificial_head=0\n"
        "di_compressed=0\ndi_dynamic_pty=0\naf_count=0\naf_codes=224,224,224\npending_text=\n"
        "text=\ntext_generation=0\nswitch_time=5\nchars_per_step=6\nclock_set=0\n"
        "date_word=0x0000\nhour=0\nminute=0\noffset=0\nsecond=0\nclock_groups=1\nstatus_queries=0\n"
        "commands=0\n"
        "last_complete=0.000000\n";
    EXPECT_EQ(formatStateFile(CommandDecoder().state()), expected);
}

struct AnswerCase {
    const char* name;
    StatusAnswer answer;
    std::vector<std::uint8_t> replies;
    const char* description;
};

void PrintTo(const AnswerCase& c, std::ostream* os) {
    *os << c.name;
}

class StatusAnswers : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(StatusAnswers, QueryIsAnsweredAsConfiguredAndCounted) {
    CommandDecoder decoder(GetParam().answer);
    // Status queries around a PI command whose two data bytes are 0x30 and must not answer.
    const Outcome outcome = feedAll(decoder, {{0, {0x30, 53, 0x30, 0x30, 0x30}}});
    EXPECT_EQ(outcome.replies, GetParam().replies);
    EXPECT_EQ(outcome.events, (std::vector<std::string>{GetParam().description, "PI 0x3030",
                                                        GetParam().description}));
    EXPECT_EQ(decoder.state().statusQueries, 2u);
    EXPECT_EQ(decoder.state().commands, 3u);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, StatusAnswers,
    ::testing::Values(AnswerCase{"Running", StatusAnswer::Running, {'R', 'R'}, "STATUS -> R"},
                      AnswerCase{
                          "Programming", StatusAnswer::Programming, {'P', 'P'}, "STATUS -> P"},
                      AnswerCase{"Mute", StatusAnswer::Mute, {}, "STATUS -> (no answer)"}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(CommandDecoder, ExpireDropsAStaleCommandWithoutAnotherByte) {
    CommandDecoder decoder;
    EXPECT_FALSE(decoder.resyncDeadline());
    EXPECT_FALSE(decoder.expire(100.0));

    EXPECT_TRUE(decoder.feed(53, 5.0).events.empty());
    EXPECT_TRUE(decoder.feed(0x12, 5.5).events.empty());
    ASSERT_TRUE(decoder.resyncDeadline());
    EXPECT_DOUBLE_EQ(*decoder.resyncDeadline(), 6.5);
    EXPECT_FALSE(decoder.expire(6.5));

    const std::optional<DecoderEvent> dropped = decoder.expire(6.75);
    ASSERT_TRUE(dropped);
    EXPECT_EQ(dropped->kind, EventKind::Dropped);
    EXPECT_EQ(dropped->command(), Command::Pi);
    EXPECT_EQ(dropped->description, "DROPPED incomplete 0x35 after 1.2 s");
    EXPECT_FALSE(decoder.resyncDeadline());

    // The next byte starts a command: 0x34 is the clock, not PI's missing low byte.
    EXPECT_TRUE(decoder.feed(0x34, 7.0).events.empty());
    EXPECT_EQ(decoder.state().pi, 0);
    EXPECT_EQ(decoder.state().commands, 0u);
}

TEST(CommandDecoder, CompletedEventsNameTheirCommand) {
    CommandDecoder decoder;
    const FeedResult unknown = decoder.feed(0x45, 0);
    ASSERT_EQ(unknown.events.size(), 1u);
    EXPECT_EQ(unknown.events[0].kind, EventKind::Unknown);
    EXPECT_EQ(unknown.events[0].byte, 0x45);

    decoder.feed(63, 0);
    const FeedResult ms = decoder.feed(1, 0.25);
    ASSERT_EQ(ms.events.size(), 1u);
    EXPECT_EQ(ms.events[0].kind, EventKind::Completed);
    EXPECT_EQ(ms.events[0].command(), Command::Ms);
    EXPECT_EQ(decoder.state().lastComplete, 0.25);
}

// Any byte stream at any times: no crash, the invariants hold, and the same input gives the
// same result (the emulator's log must be reproducible from its input).
TEST(CommandDecoder, ArbitraryStreamsAreSafeAndDeterministic) {
    std::mt19937 random(20240601);
    std::uniform_int_distribution<int> byteOf(0, 255);
    std::uniform_int_distribution<int> biased(0, 99);
    std::vector<std::pair<std::uint8_t, double>> stream;
    double now = 0.0;
    for (int i = 0; i < 200'000; ++i) {
        // Mostly protocol bytes, so that long commands complete; now and then a long gap, or a
        // clock that goes backwards or is not a number.
        const int roll = biased(random);
        const std::uint8_t byte =
            static_cast<std::uint8_t>(roll < 60 ? 48 + byteOf(random) % 21 : byteOf(random));
        if (roll == 0)
            now += 1.5;
        if (roll == 1)
            now -= 3.0;
        const double at = roll == 2 ? std::nan("") : now;
        now += 0.001;
        stream.emplace_back(byte, at);
    }

    const auto run = [&stream](CommandDecoder& decoder) {
        std::vector<std::string> log;
        std::uint64_t completed = 0;
        for (const auto& [byte, at] : stream) {
            for (const DecoderEvent& event : decoder.feed(byte, at).events) {
                log.push_back(event.description);
                if (event.kind == EventKind::Completed)
                    ++completed;
            }
            EXPECT_LE(decoder.state().pendingText.size(), kMaxTextLength);
        }
        EXPECT_EQ(decoder.state().commands, completed);
        return log;
    };
    CommandDecoder first;
    CommandDecoder second;
    const std::vector<std::string> firstLog = run(first);
    EXPECT_EQ(run(second), firstLog);
    EXPECT_EQ(formatStateFile(first.state()), formatStateFile(second.state()));
    EXPECT_GT(first.state().commands, 1000u);
    EXPECT_GT(first.state().textGeneration, 10u);
}

TEST(MjdFromDateWord, TakesTheDayInTheCenturyWithTheLow15Bits) {
    EXPECT_EQ(mjdFromDateWord(static_cast<std::uint16_t>((51544 % 32768) << 1)), 51544u);
    EXPECT_EQ(mjdFromDateWord(static_cast<std::uint16_t>((51543 % 32768) << 1)), 51543u + 32768);
    EXPECT_EQ(mjdFromDateWord(static_cast<std::uint16_t>((60584 % 32768) << 1)), 60584u);
    EXPECT_EQ(mjdFromDateWord(0xFFFE), 65535u);
}

TEST(LinePacer, BytesHandedOverTogetherArriveOneByteTimeApart) {
    LinePacer line(9600);
    const double byteTime = 10.0 / 9600;
    EXPECT_DOUBLE_EQ(line.arrivalOf(100.0), 100.0 + byteTime);
    EXPECT_DOUBLE_EQ(line.take(100.0), 100.0 + byteTime);
    EXPECT_DOUBLE_EQ(line.take(100.0), 100.0 + 2 * byteTime);
    EXPECT_DOUBLE_EQ(line.take(100.0), 100.0 + 3 * byteTime);
    // A byte handed over after the line went idle starts when it comes.
    EXPECT_DOUBLE_EQ(line.take(200.0), 200.0 + byteTime);
    // A byte the line could not have carried yet waits for the one before it.
    EXPECT_DOUBLE_EQ(line.take(200.0), 200.0 + 2 * byteTime);
}

TEST(Report, LogLineAndTextEscapes) {
    EXPECT_EQ(formatLogLine(12345.6789012, "PI 0xC201"), "12345.678901 PI 0xC201\n");
    EXPECT_EQ(quoteText(std::string("A\\\x7F\x80\x00z", 6)), "\"A\\x5C\\x7F\\x80\\x00z\"");
    EXPECT_EQ(hexBytes(std::string("\x00\xFFZ", 3)), "00ff5a");
}

struct GoodOptions {
    const char* name;
    std::vector<std::string> args;
    StatusAnswer answer;
    std::uint32_t baud;
    std::string link;
};

void PrintTo(const GoodOptions& c, std::ostream* os) {
    *os << c.name;
}

class GoodOptionParsing : public ::testing::TestWithParam<GoodOptions> {};

TEST_P(GoodOptionParsing, TakesWhatIsMeant) {
    const ParsedOptions parsed = parseOptions(GetParam().args);
    ASSERT_TRUE(parsed.options) << parsed.error;
    EXPECT_EQ(parsed.options->answer, GetParam().answer);
    EXPECT_EQ(parsed.options->baud, GetParam().baud);
    EXPECT_EQ(parsed.options->link, GetParam().link);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GoodOptionParsing,
    ::testing::Values(
        GoodOptions{"NoOptions", {}, StatusAnswer::Running, 0, ""},
        GoodOptions{"Programming", {"--programming"}, StatusAnswer::Programming, 0, ""},
        GoodOptions{"Mute", {"--mute"}, StatusAnswer::Mute, 0, ""},
        GoodOptions{"Baud", {"--baud", "9600"}, StatusAnswer::Running, 9600, ""},
        GoodOptions{
            "ValuesAfterEquals", {"--baud=300", "--link=/a=b"}, StatusAnswer::Running, 300, "/a=b"},
        GoodOptions{
            "LastLinkWins", {"--link", "/x", "--link", "/y"}, StatusAnswer::Running, 0, "/y"}),
    [](const auto& test) { return std::string(test.param.name); });

class BadOptionParsing : public ::testing::TestWithParam<std::vector<std::string>> {};

TEST_P(BadOptionParsing, RejectsWithAReason) {
    const ParsedOptions parsed = parseOptions(GetParam());
    EXPECT_FALSE(parsed.options);
    EXPECT_FALSE(parsed.error.empty());
}

const std::vector<std::string> kBadOptions[] = {
    {"--baud", "0"},
    {"--baud", "96OO"},
    {"--baud", "-9600"},
    {"--baud", "99999999999"},
    {"--baud"},
    {"--link", ""},
    {"--mute=yes"},
    {"--programming", "--mute"},
    {"--verbose"},
    {"encoder"},
    {"--duration", "-1"},
    {"--duration", "1e9"},
    {"--duration", "nan"},
    {"--duration", "5s"},
    {"--groups"},
    {"--fast=1", "--monitor"},
    {"--start-on-close"},
};

INSTANTIATE_TEST_SUITE_P(Cases, BadOptionParsing, ::testing::ValuesIn(kBadOptions));

TEST(StreamOptionParsing, TakesTheGroupStreamsOptions) {
    const ParsedOptions parsed = parseOptions(
        {"--groups", "-", "--fast", "--duration=2.5", "--start-on-close", "--baud", "9600"});
    ASSERT_TRUE(parsed.options) << parsed.error;
    EXPECT_EQ(parsed.options->groupsFile, "-");
    EXPECT_TRUE(parsed.options->fast);
    EXPECT_EQ(parsed.options->durationSeconds, 2.5);
    EXPECT_TRUE(parsed.options->startOnClose);
    EXPECT_FALSE(parsed.options->monitor);
    EXPECT_EQ(parsed.options->baud, 9600u);

    const ParsedOptions plain = parseOptions({"--monitor"});
    ASSERT_TRUE(plain.options) << plain.error;
    EXPECT_TRUE(plain.options->monitor);
    EXPECT_FALSE(plain.options->fast);
    EXPECT_FALSE(plain.options->durationSeconds);
    EXPECT_TRUE(plain.options->groupsFile.empty());
}

}  // namespace
}  // namespace kem::emulator
