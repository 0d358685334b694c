#include "output_text.h"

#include <cstdint>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "codepage.h"
#include "masked_field.h"

namespace {

using kem::panels::AnsiFragments;
using kem::panels::FragmentTexts;

const std::string kCyrillic = "CP1251";
const std::string kWestern = "CP1252";

FragmentTexts fragments(std::vector<std::u32string> values) {
    FragmentTexts texts;
    for (std::size_t i = 0; i < values.size(); ++i)
        texts.at(i) = std::move(values[i]);
    return texts;
}

struct RepackCase {
    const char* name;
    std::vector<std::u32string> before;
    std::vector<std::u32string> after;
    std::u32string controlLine;
};

void PrintTo(const RepackCase& c, std::ostream* os) {
    *os << c.name;
}

class RepackTest : public testing::TestWithParam<RepackCase> {};

TEST_P(RepackTest, ClosesUpIntoEightByteFragments) {
    const RepackCase& c = GetParam();
    const kem::panels::RepackedOutText repacked =
        kem::panels::repackOutText(fragments(c.before), kCyrillic);
    EXPECT_EQ(repacked.fragments, fragments(c.after));
    EXPECT_EQ(repacked.controlLine, c.controlLine);
}

INSTANTIATE_TEST_SUITE_P(
    Fragments, RepackTest,
    testing::Values(
        RepackCase{"HelloWorld", {U"HELLO", U"WORLD"}, {U"HELLOWOR", U"LD"}, U"HELLOWORLD"},
        RepackCase{"TypedSpaceKept", {U"AB ", U"CD"}, {U"AB CD"}, U"AB CD"},
        RepackCase{"InnerUnfilledReadAsSpace", {U"A B", U"", U"C"}, {U"A BC"}, U"A BC"},
        RepackCase{
            "EmptyFragmentsBetween", {U"", U"ONE", U"", U"", U"TWO"}, {U"ONETWO"}, U"ONETWO"},
        RepackCase{"EightFullStay",
                   {U"11111111", U"22222222", U"33333333", U"44444444", U"55555555", U"66666666",
                    U"77777777", U"88888888"},
                   {U"11111111", U"22222222", U"33333333", U"44444444", U"55555555", U"66666666",
                    U"77777777", U"88888888"},
                   U"1111111122222222333333334444444455555555666666667777777788888888"},
        RepackCase{"LongFragmentFromALoad",
                   {U"ABCDEFGHIJKLMNOPQRST", U"XY"},
                   {U"ABCDEFGH", U"IJKLMNOP", U"QRSTXY"},
                   U"ABCDEFGHIJKLMNOPQRSTXY"},
        // Only 64 bytes fit the fragments; the control line shows all 70.
        RepackCase{"SeventyBytes",
                   {U"AAAAAAAA", U"BBBBBBBB", U"CCCCCCCC", U"DDDDDDDD", U"EEEEEEEE", U"FFFFFFFF",
                    U"GGGGGGGG", U"HHHHHHHHIIIIII"},
                   {U"AAAAAAAA", U"BBBBBBBB", U"CCCCCCCC", U"DDDDDDDD", U"EEEEEEEE", U"FFFFFFFF",
                    U"GGGGGGGG", U"HHHHHHHH"},
                   U"AAAAAAAABBBBBBBBCCCCCCCCDDDDDDDDEEEEEEEEFFFFFFFFGGGGGGGGHHHHHHHHIIIIII"},
        // One byte per letter in windows-1251, though two in UTF-8.
        RepackCase{"Cyrillic", {U"Привет", U"Мир"}, {U"ПриветМи", U"р"}, U"ПриветМир"},
        RepackCase{"Empty", {}, {}, U""}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(OutTextTest, JoinedTextIsAnsiBytes) {
    EXPECT_EQ(kem::panels::joinOutText(fragments({U"Привет", U" мир"}), kCyrillic),
              "\xCF\xF0\xE8\xE2\xE5\xF2 \xEC\xE8\xF0");
    EXPECT_EQ(kem::panels::joinOutText(fragments({U"Caf\u00E9", U"\u20AC"}), kWestern),
              "Caf\xE9\x80");
    // Joining never cuts: the library and the settings get the whole text.
    EXPECT_EQ(kem::panels::joinOutText(fragments({U"ABCDEFGHIJKL"}), kWestern), "ABCDEFGHIJKL");
}

// A character that the code page lacks is replaced before the cut, and the fragments and the
// control line show the replacement.
// A character the code page lacks shows as its replacement; one with none at all (a pictograph,
// a music note) is left out with the spaces around it, never kept as '?', which stays for a '?'
// typed.
TEST(OutTextTest, MissingCharacterShowsAsItsReplacementOrIsLeftOut) {
    const auto repacked =
        kem::panels::repackOutText(fragments({U"\u00E9\u4E2D?", U" \u266A hit"}), kCyrillic);
    const std::u32string& first = repacked.fragments[0];
    ASSERT_EQ(first.size(), 6U);
    EXPECT_NE(first[0], U'\u00E9');
    EXPECT_EQ(first.substr(1), U"? hit");
    EXPECT_EQ(repacked.controlLine, first);
}

TEST(OutTextTest, CutCountsBytes) {
    const std::string text(70, 'x');
    const AnsiFragments pieces = kem::panels::cutOutText(text);
    for (const std::string& piece : pieces)
        EXPECT_EQ(piece.size(), 8U);

    const AnsiFragments shortPieces =
        kem::panels::cutOutText("\xCF\xF0\xE8\xE2\xE5\xF2\xEC\xE8\xF0");
    EXPECT_EQ(shortPieces[0], "\xCF\xF0\xE8\xE2\xE5\xF2\xEC\xE8");
    EXPECT_EQ(shortPieces[1], "\xF0");
    EXPECT_EQ(shortPieces[2], "");
}

TEST(OutTextTest, LoadLaysSevenPiecesAndTheRestUncutIntoTheLast) {
    std::string stored;
    for (char c = 'a'; c < 'a' + 7; ++c)
        stored += std::string(8, c);
    stored += "0123456789ABCD";  // 70 bytes
    const AnsiFragments pieces = kem::panels::splitLoadedOutText(stored);
    EXPECT_EQ(pieces[0], "aaaaaaaa");
    EXPECT_EQ(pieces[6], "gggggggg");
    EXPECT_EQ(pieces[7], "0123456789ABCD");

    const AnsiFragments shortText = kem::panels::splitLoadedOutText("*MEDVED*");
    EXPECT_EQ(shortText, (AnsiFragments{"*MEDVED*", "", "", "", "", "", "", ""}));

    const AnsiFragments stub = kem::panels::splitLoadedOutText("ABCDEFGHIJ");
    EXPECT_EQ(stub, (AnsiFragments{"ABCDEFGH", "IJ", "", "", "", "", "", ""}));
}

TEST(OutTextTest, FragmentsConvertBackFromTheCodePage) {
    const FragmentTexts texts = kem::panels::fragmentsFromAnsi(
        {"\xCF\xF0\xE8", "", "", "", "", "", "", "\xA8\xB8"}, kCyrillic);
    EXPECT_EQ(texts[0], U"При");
    EXPECT_EQ(texts[7], U"Ёё");
}

struct PacingCase {
    std::u32string value;  // as the field reads it: unfilled places as spaces
    std::int32_t expected;
};

void PrintTo(const PacingCase& c, std::ostream* os) {
    *os << testing::PrintToString(c.value);
}

class SwitchTimeTest : public testing::TestWithParam<PacingCase> {};

TEST_P(SwitchTimeTest, DigitsTheFieldHolds) {
    EXPECT_EQ(kem::panels::switchTimeValue(GetParam().value), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Values, SwitchTimeTest,
                         testing::Values(PacingCase{U"7 ", 7}, PacingCase{U" 7", 7},
                                         PacingCase{U"  ", 5}, PacingCase{U"", 5},
                                         PacingCase{U"12", 12}, PacingCase{U"07", 7},
                                         PacingCase{U"00", 0}, PacingCase{U"-1", 1}));

class SymbolCountTest : public testing::TestWithParam<PacingCase> {};

TEST_P(SymbolCountTest, WholeNumberOrSix) {
    EXPECT_EQ(kem::panels::symbolCountValue(GetParam().value), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Values, SymbolCountTest,
                         testing::Values(PacingCase{U"3", 3}, PacingCase{U"0", 0},
                                         PacingCase{U" ", 6}, PacingCase{U"", 6},
                                         PacingCase{U"x", 6}, PacingCase{U"12", 12}));

}  // namespace

namespace {

// What the fragment fields themselves make of a text laid into them: each 8-byte piece written
// into a field and read back.
std::string throughFragmentFields(std::string_view ansiText, const std::string& codePage) {
    std::string read;
    for (const std::string& piece : kem::panels::cutOutText(ansiText)) {
        kem::fields::MaskedField field(kem::fields::kOutTextField);
        field.write(kem::codepage::codePageToUnicode(piece, codePage));
        read += kem::codepage::unicodeToCodePage(field.read(), codePage);
    }
    return read;
}

TEST(LaidOutText, ReadsAsTheFragmentFieldsHoldIt) {
    struct Case {
        const char* name;
        std::string ansi;
        std::string laid;
    };
    const Case cases[] = {
        {"plain", "Now: Artist - Title", "Now: Artist - Title"},
        {"empty", "", ""},
        {"a fill inside a piece reads as a space", "A_B", "A B"},
        {"a fill at a piece's end is dropped", "ABCDEFG_HIJ", "ABCDEFGHIJ"},
        {"spaces stay", "AB      CD  ", "AB      CD  "},
        {"cut at 64 bytes", std::string(70, 'x'), std::string(64, 'x')},
        {"Cyrillic bytes", "\xcd\xee\xe2\xee\xf1\xf2\xe8", "\xcd\xee\xe2\xee\xf1\xf2\xe8"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(kem::panels::laidOutText(c.ansi), c.laid);
        EXPECT_EQ(throughFragmentFields(c.ansi, kCyrillic), c.laid);
    }
}

// The rule against the fields it stands for, on texts heavy in fills and spaces.
TEST(LaidOutText, AgreesWithTheFieldsOnRandomTexts) {
    std::mt19937 random(20261215);
    const std::string alphabet = std::string("__  ab_Z\xe0\xff\x80.") + '\xa0';
    for (int round = 0; round < 2000; ++round) {
        std::string text(random() % 80, ' ');
        for (char& c : text)
            c = alphabet[random() % alphabet.size()];
        ASSERT_EQ(kem::panels::laidOutText(text), throughFragmentFields(text, kCyrillic)) << text;
    }
}

}  // namespace
