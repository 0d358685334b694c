// Text to the RDS basic character set (IEC 62106 code table E.1).
#include <ostream>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "case_name.h"
#include "rds_charset.h"

namespace kem::rds {
namespace {

using kem::test::caseName;

// --- Unicode text ----------------------------------------------------------

struct TextCase {
    const char* name;
    std::u32string_view text;
    std::string_view codes;
};

std::ostream& operator<<(std::ostream& out, const TextCase& c) {
    return out << c.name;
}

class ToRdsCharsetTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(ToRdsCharsetTest, Converts) {
    EXPECT_EQ(toRdsCharset(GetParam().text), GetParam().codes);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Texts, ToRdsCharsetTest,
    ::testing::Values(
        TextCase{"AsciiUnchanged", U"Radio 101.5 FM: Hits & News (24/7) #1 @home [a|b_c\\d] {x}",
                 "Radio 101.5 FM: Hits & News (24/7) #1 @home [a|b_c\\d] {x}"},
        TextCase{"Dollar", U"$10", "\xAB" "10"},
        TextCase{"CurrencySign", U"¤", "\x24"},
        // ASCII positions the set gives to other characters
        TextCase{"CaretBacktickTilde", U"x^2 `a` ~5", "x\xAD" "2 'a' -5"},
        TextCase{"SymbolsOfTheSet", U"€£©°±½§←→‰", "\xA9\xAA\xA2\xBB\xB4\xBD\xBF\xAC\xAE\xA3"},
        TextCase{"AccentedLettersOfTheSet", U"éüßçÑŠžőĞı",
                 "\x82\x99\x8D\x9B\x8A\xCC\xDD\xA7\xA4\x9E"},
        TextCase{"AccentedLettersToTheirBase", U"āėįū łŁ ţÿ Việt", "aeiu lL ty Viet"},
        TextCase{"NearestLetterOfTheSet", U"Đ ș Ǧ μ", "\xCE \x9C \xA4 \xB8"},
        TextCase{"GreekLettersOfTheSet", U"απµ", "\xA1\xA8\xB8"},
        TextCase{"Typography", U"“Hi” – ‘x’ — y…\u00A0z „q“ «r»",
                 "\"Hi\" - 'x' \x5E y... z \"q\" \"r\""},
        TextCase{"Abbreviations", U"№ 5 ™ ®", "No 5 TM (R)"},
        // Cyrillic: ICAO Doc 9303
        TextCase{"RussianCapitals", U"АБВГДЕЁЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯ",
                 "ABVGDEEZHZIIKLMNOPRSTUFKHTSCHSHSHCHIEYEIUIA"},
        TextCase{"RussianSmallLetters", U"абвгдеёжзийклмнопрстуфхцчшщъыьэюя",
                 "abvgdeezhziiklmnoprstufkhtschshshchieyeiuia"},
        TextCase{"Words", U"Привет мир, Щёлково, подъезд, Юрьев",
                 "Privet mir, Shchelkovo, podieezd, Iurev"},
        TextCase{"Ukrainian", U"Єва Їжак ҐІЄЇ ґанок", "Ieva Izhak GIIEI ganok"},
        TextCase{"SerbianAndMacedonian", U"Ђорђе Љубљана Њива Ћирило Џеп Ѕвезда Ѓорѓи Ќерка Јован",
                 "Dorde Ljubljana Njiva Cirilo Dzep Dzvezda Gorgi Kerka Jovan"},
        TextCase{"Belarusian", U"Ўладзімір", "Uladzimir"},
        // A capital's group follows the neighbouring letter's case.
        TextCase{"CapitalBeforeSmall", U"Жена", "Zhena"},
        TextCase{"CapitalAmongCapitals", U"ЖЕНА", "ZHENA"},
        TextCase{"CapitalAtTheEndOfACapitalWord", U"ПЛЮЩ", "PLIUSHCH"},
        TextCase{"CapitalAfterCapitalBeforeSmall", U"ЮЖный", "IUZhnyi"},
        TextCase{"CapitalAlone", U"Я и Ж. Щ", "Ia i Zh. Shch"},
        TextCase{"MixedWithLatin", U"Радио FM ЧАС", "Radio FM CHAS"},
        // Nothing near in the set: a space; nothing visible: nothing.
        TextCase{"NoEquivalent", U"a中b☺c", "a b c"},
        TextCase{"ControlCharacters",
                 U"a\tb\nc\rd\u007F"
                 U"e\u0085f\u2028g",
                 "a b c d e f g"},
        TextCase{"InvisibleCharacters", U"ab\u00ADcd e\u0301f\u200Bg", "abcd efg"},
        TextCase{"Empty", U"", ""}),
    caseName<TextCase>);
// clang-format on

// --- text in a code page ---------------------------------------------------

struct AnsiCase {
    const char* name;
    std::string_view text;
    const char* codePage;
    std::string_view codes;
};

std::ostream& operator<<(std::ostream& out, const AnsiCase& c) {
    return out << c.name;
}

class AnsiToRdsCharsetTest : public ::testing::TestWithParam<AnsiCase> {};

TEST_P(AnsiToRdsCharsetTest, Converts) {
    EXPECT_EQ(toRdsCharset(GetParam().text, GetParam().codePage), GetParam().codes);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    CodePages, AnsiToRdsCharsetTest,
    ::testing::Values(
        AnsiCase{"Cp1251", "\xCF\xF0\xE8\xE2\xE5\xF2 \xEC\xE8\xF0", "CP1251", "Privet mir"},
        AnsiCase{"Koi8r", "\xF0\xD2\xC9\xD7\xC5\xD4 \xCD\xC9\xD2", "KOI8-R", "Privet mir"},
        AnsiCase{"Iso88595", "\xBF\xE0\xD8\xD2\xD5\xE2 \xDC\xD8\xE0", "ISO-8859-5", "Privet mir"},
        AnsiCase{"Cp1251Symbols", "\xB9 5 \x88 \x85 \xAB\xBB", "CP1251", "No 5 \xA9 ... \"\""},
        AnsiCase{"Cp1252Accents", "\xE9\xFC\xDF\xE7 \x80 $", "CP1252",
                 "\x82\x99\x8D\x9B \xA9 \xAB"},
        AnsiCase{"Cp1252Quotes", "\x93q\x94 \x96 \x97", "CP1252", "\"q\" - \x5E"},
        AnsiCase{"Cp1250", "\xB3\xF5\xA3\xF8\x9E\xEA", "CP1250", "l\xA7L\xDA\xDD" "e"},
        AnsiCase{"UndefinedByteCp1251", "a\x98" "b", "CP1251", "a b"},
        AnsiCase{"Empty", "", "CP1251", ""}),
    caseName<AnsiCase>);
// clang-format on

// --- what the encoder holds, back in a code page ----------------------------

// One byte a character whatever the code page lacks, so that a text cut at a character count
// keeps its characters: the nearest single character, else '?'; control codes as spaces.
// clang-format off
const AnsiCase kFromRdsCases[] = {
    {"Cp1252Accents", "\x82\x99\x8D\x9B", "CP1252", "\xE9\xFC\xDF\xE7"},
    {"Cp1251NearestLetter", "\x82t\x82", "CP1251", "ete"},
    // Windows' best fit has a single character for the arrow (0xAC) where glibc writes "<-".
    {"Cp1251SeveralBytesAsQuestionMark", "\x8DKEM\x8F", "CP1251", "?KEM?"},
    {"Cp1251Euro", "\xA9 5", "CP1251", "\x88 5"},
    {"ControlCodesAsSpaces", "A\x0D" "B\x0A\x7F\xFF" "C", "CP1251", "A B   C"},
    {"Empty", "", "CP1251", ""},
};
// clang-format on

class RdsToAnsiTest : public ::testing::TestWithParam<AnsiCase> {};

TEST_P(RdsToAnsiTest, Converts) {
    EXPECT_EQ(fromRdsCharset(GetParam().text, GetParam().codePage), GetParam().codes);
}

INSTANTIATE_TEST_SUITE_P(CodePages, RdsToAnsiTest, ::testing::ValuesIn(kFromRdsCases),
                         caseName<AnsiCase>);

TEST(RdsToAnsiLengthTest, EveryCodeIsOneByte) {
    std::string everyCode;
    for (int code = 0; code <= 0xFF; ++code)
        everyCode.push_back(static_cast<char>(code));
    for (const char* codePage : {"CP1251", "CP1252", "CP1250", "KOI8-R", "ISO-8859-5"}) {
        SCOPED_TRACE(codePage);
        EXPECT_EQ(fromRdsCharset(everyCode, codePage).size(), everyCode.size());
    }
}

// --- the 64-byte limit -----------------------------------------------------

TEST(RdsTextLengthTest, SixtyFourShchaFillTheTextExactly) {
    const std::u32string shcha(64, U'Щ');
    std::string expected;
    for (int i = 0; i < 16; ++i)
        expected += "SHCH";
    EXPECT_EQ(toRdsCharset(shcha), expected);
    EXPECT_EQ(toRdsCharset(std::string(64, '\xD9'), "CP1251"), expected);
}

TEST(RdsTextLengthTest, LongTextIsCutAtSixtyFourBytes) {
    EXPECT_EQ(toRdsCharset(std::u32string(70, U'a')), std::string(64, 'a'));
    EXPECT_EQ(toRdsCharset(std::string(100, '\xE0'), "CP1251"), std::string(64, 'a'));
}

// A group that does not fit whole is left out, and nothing after it is taken.
TEST(RdsTextLengthTest, TransliteratedGroupIsNeverSplit) {
    EXPECT_EQ(toRdsCharset(std::u32string(62, U'a') + U"Щb"), std::string(62, 'a'));
    EXPECT_EQ(toRdsCharset(std::u32string(60, U'a') + U"Щb"), std::string(60, 'a') + "Shch");
    EXPECT_EQ(toRdsCharset(std::u32string(62, U'a') + U"…"), std::string(62, 'a'));
    EXPECT_EQ(toRdsCharset(std::u32string(61, U'a') + U"…"), std::string(61, 'a') + "...");
}

// --- the table -------------------------------------------------------------

struct Position {
    std::uint8_t code;
    char32_t character;
};

// Positions where the set differs from ASCII or Latin-1, or a shifted row shows.
constexpr Position kPositions[] = {
    {0x20, U' '},      {0x24, U'\u00A4'}, {0x41, U'A'}, {0x5E, U'\u2015'}, {0x60, U'\u2016'},
    {0x7E, U'\u00AF'}, {0x80, U'á'},      {0x8D, U'ß'}, {0x8F, U'Ĳ'},      {0x9D, U'ğ'},
    {0xA4, U'Ğ'},      {0xA9, U'€'},      {0xAB, U'$'}, {0xB0, U'º'},      {0xB8, U'\u00B5'},
    {0xBF, U'§'},      {0xCE, U'Ð'},      {0xDE, U'đ'}, {0xE3, U'Œ'},      {0xEE, U'Ŧ'},
    {0xF4, U'ŵ'},      {0xFE, U'ŧ'},
};

TEST(RdsCharsetTableTest, KnownPositions) {
    for (const Position& p : kPositions) {
        EXPECT_EQ(rdsCharToUnicode(p.code), p.character) << "code " << int{p.code};
        EXPECT_EQ(rdsCodeOf(p.character), p.code) << "code " << int{p.code};
    }
}

TEST(RdsCharsetTableTest, ControlCodesAndGapsHaveNoCharacter) {
    for (int code : {0x00, 0x0A, 0x0B, 0x0D, 0x1F, 0x7F, 0xFF})
        EXPECT_EQ(rdsCharToUnicode(static_cast<std::uint8_t>(code)), U'\uFFFD') << code;
    for (char32_t c : {U'^', U'`', U'~', U'ł', U'Ж', U'\uFFFD', U'\0'})
        EXPECT_FALSE(rdsCodeOf(c).has_value()) << static_cast<unsigned>(c);
}

// Every character of the set comes back to its own code, alone and as text.
TEST(RdsCharsetTableTest, EveryCharacterRoundTrips) {
    int assigned = 0;
    for (int code = 0; code <= 0xFF; ++code) {
        const char32_t c = rdsCharToUnicode(static_cast<std::uint8_t>(code));
        if (c == U'\uFFFD')
            continue;
        ++assigned;
        EXPECT_EQ(rdsCodeOf(c), code) << "code " << code;
        EXPECT_EQ(toRdsCharset(std::u32string(1, c)), std::string(1, static_cast<char>(code)))
            << "code " << code;
    }
    // 0x20..0x7E and 0x80..0xFE
    EXPECT_EQ(assigned, 95 + 127);
}

}  // namespace
}  // namespace kem::rds
