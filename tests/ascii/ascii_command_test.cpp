// The ASCII command set's codec: command lines read as the encoder reads them, each value
// written and read back, the values the encoder refuses, and no value that can end its line.
#include "ascii_command.h"

#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "case_name.h"

namespace kem::protocol::ascii {
namespace {

struct LineCase {
    const char* name;
    const char* line;
    std::optional<Command> expected;
};

void PrintTo(const LineCase& c, std::ostream* os) {
    *os << c.name;
}

class CommandLines : public testing::TestWithParam<LineCase> {};

TEST_P(CommandLines, ReadAsTheEncoderReadsThem) {
    EXPECT_EQ(parseLine(GetParam().line), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, CommandLines,
    testing::Values(LineCase{"Set", "PI=C201", Command{false, "PI", "C201"}},
                    LineCase{"NameInAnyCase", "rt1=Now: a=b", Command{false, "RT1", "Now: a=b"}},
                    LineCase{"Query", "ps", Command{false, "PS", std::nullopt}},
                    LineCase{"SetAndStore", "*PTY=10", Command{true, "PTY", "10"}},
                    LineCase{"StoreAll", "*ALL", Command{true, "ALL", std::nullopt}},
                    LineCase{"EmptyValueClears", "AF=", Command{false, "AF", ""}},
                    LineCase{"ValueKeepsItsSpaces", "PS= KEM FM ",
                             Command{false, "PS", " KEM FM "}},
                    LineCase{"Empty", "", std::nullopt}, LineCase{"StoreAlone", "*", std::nullopt},
                    LineCase{"NoName", "=5", std::nullopt}),
    test::caseName<LineCase>);

TEST(CommandLines, AValueCanNotStartAnotherCommand) {
    EXPECT_EQ(setLine(kRadioText, "one\rTA=1\ntwo\x7F\t"), "RT1=one TA=1 two  \r");
    EXPECT_EQ(setLine(kPi, formatPi(0x00AB)), "PI=00AB\r");
    EXPECT_EQ(queryLine(kPi), "PI\r");
    EXPECT_EQ(storeAllLine(), "*ALL\r");
}

TEST(Answers, AreOneCharacterLines) {
    EXPECT_EQ(answerOf("+"), Answer::Done);
    EXPECT_EQ(answerOf("!"), Answer::UnknownCommand);
    EXPECT_EQ(answerOf("-"), Answer::BadValue);
    EXPECT_EQ(answerOf("/"), Answer::PartlyDone);
    for (const char* other : {"", "++", "PI=C201", "OK", "C201"})
        EXPECT_EQ(answerOf(other), std::nullopt) << other;
    EXPECT_EQ(answerLine(Answer::BadValue), "-\r\n");
}

// Each value written, then read back to itself; and the forms the encoder refuses.
TEST(Values, ComeBackAsWritten) {
    EXPECT_EQ(parsePi(formatPi(0xC201)), 0xC201);
    EXPECT_EQ(parsePi("c2"), 0xC2);
    EXPECT_EQ(formatPs("KEM"), "KEM     ");
    EXPECT_EQ(formatPs("A\rB"), "A B     ");
    EXPECT_EQ(parsePs("KEM FM"), "KEM FM");
    EXPECT_EQ(formatText(std::string(70, 'x')).size(), kMaxTextLength);
    EXPECT_EQ(parseFlag(formatFlag(true)), true);
    EXPECT_EQ(parseFlag(formatFlag(false)), false);
    EXPECT_EQ(parsePty(formatNumber(31)), 31);
    EXPECT_EQ(parseDi(formatNumber(9)), (DecoderIdentification{true, false, false, true}));

    const std::vector<std::uint8_t> codes{1, 140, 204};
    EXPECT_EQ(formatAf(codes), "87.6,101.5,107.9");
    EXPECT_EQ(parseAf(formatAf(codes)), codes);
    EXPECT_EQ(parseAf("95, 89.1"), (std::vector<std::uint8_t>{75, 16}));
    EXPECT_EQ(parseAf(""), std::vector<std::uint8_t>{});
    const std::vector<std::uint8_t> notFrequencies{0, 224, 205};
    EXPECT_EQ(formatAf(notFrequencies), "");

    EXPECT_EQ(formatDate({2025, 3, 9}), "09.03.25");
    EXPECT_EQ(parseDate("29.02.24"), (LocalDate{2024, 2, 29}));
    EXPECT_EQ(formatTime({7, 5, 0}), "07:05:00");
    EXPECT_EQ(parseTime("16:40"), (LocalTime{16, 40, 0}));
    EXPECT_EQ(parseTime("09:24:10"), (LocalTime{9, 24, 10}));
    for (const int halfHours : {0, 6, -7, 11, 31, -31})
        EXPECT_EQ(parseLocalOffset(formatLocalOffset(halfHours)), halfHours) << halfHours;
    EXPECT_EQ(formatLocalOffset(-7), "-3.5");
    EXPECT_EQ(formatLocalOffset(6), "+3");
    // Past the range: the nearer end, down to the lowest int, which has no positive counterpart.
    for (const int halfHours : {32, std::numeric_limits<int>::max()})
        EXPECT_EQ(formatLocalOffset(halfHours), "+15.5") << halfHours;
    for (const int halfHours : {-32, std::numeric_limits<int>::min()})
        EXPECT_EQ(formatLocalOffset(halfHours), "-15.5") << halfHours;

    // The tags of "Now playing: Novaspace - Time After Time": lengths go as characters minus
    // one.
    RtPlusTags tags;
    tags.tags = {RtPlusTag{4, 13, 9}, RtPlusTag{1, 25, 15}};
    EXPECT_EQ(formatRtPlus(tags), "04,13,08,01,25,14");
    EXPECT_EQ(parseRtPlus("04,13,08,01,25,14"), tags);
    RtPlusTags one;
    one.tags[0] = RtPlusTag{1, 0, 64};
    EXPECT_EQ(formatRtPlus(one), "01,00,63,00,00,00");
    EXPECT_EQ(parseRtPlus(formatRtPlus(one)), one);
    EXPECT_EQ(parseRtPlusRunning("2"), RtPlusRunning::Off);
}

struct RefusedCase {
    const char* name;
    bool (*refused)();
};

void PrintTo(const RefusedCase& c, std::ostream* os) {
    *os << c.name;
}

class RefusedValues : public testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedValues, GiveNothing) {
    EXPECT_TRUE(GetParam().refused());
}

INSTANTIATE_TEST_SUITE_P(
    Values, RefusedValues,
    testing::Values(
        RefusedCase{"PiFiveDigits", [] { return !parsePi("C2011"); }},
        RefusedCase{"PiNotHex", [] { return !parsePi("C20G"); }},
        RefusedCase{"PiEmpty", [] { return !parsePi(""); }},
        RefusedCase{"PsNineCharacters", [] { return !parsePs("123456789"); }},
        RefusedCase{"TextOver64", [] { return !parseText(std::string(65, 'x')); }},
        RefusedCase{"FlagTwo", [] { return !parseFlag("2"); }},
        RefusedCase{"FlagWord", [] { return !parseFlag("on"); }},
        RefusedCase{"Pty32", [] { return !parsePty("32"); }},
        RefusedCase{"PtySigned", [] { return !parsePty("+5"); }},
        RefusedCase{"Di16", [] { return !parseDi("16"); }},
        RefusedCase{"AfBelowTheBand", [] { return !parseAf("87.5"); }},
        RefusedCase{"AfAboveTheBand", [] { return !parseAf("108.0"); }},
        RefusedCase{"AfTwoDecimals", [] { return !parseAf("87.65"); }},
        RefusedCase{"AfEmptyItem", [] { return !parseAf("87.6,,90.0"); }},
        RefusedCase{"AfOver25",
                    [] {
                        std::string list = "87.6";
                        for (int i = 0; i < 25; ++i)
                            list += ",88.0";
                        return !parseAf(list);
                    }},
        RefusedCase{"DateDay30OfFebruary", [] { return !parseDate("30.02.24"); }},
        RefusedCase{"DateMonth13", [] { return !parseDate("01.13.24"); }},
        RefusedCase{"DateFourDigitYear", [] { return !parseDate("01.01.2024"); }},
        RefusedCase{"Time24", [] { return !parseTime("24:00"); }},
        RefusedCase{"TimeSecond60", [] { return !parseTime("10:00:60"); }},
        RefusedCase{"OffsetQuarterHour", [] { return !parseLocalOffset("+5.75"); }},
        RefusedCase{"OffsetBeyond15Half", [] { return !parseLocalOffset("+16"); }},
        RefusedCase{"RtPlusFiveFields", [] { return !parseRtPlus("04,13,08,01,25"); }},
        RefusedCase{"RtPlusSecondLengthOver32", [] { return !parseRtPlus("04,13,08,01,25,32"); }},
        RefusedCase{"RtPlusStartOver63", [] { return !parseRtPlus("04,64,08,00,00,00"); }},
        RefusedCase{"RunningThree", [] { return !parseRtPlusRunning("3"); }}),
    test::caseName<RefusedCase>);

}  // namespace
}  // namespace kem::protocol::ascii
