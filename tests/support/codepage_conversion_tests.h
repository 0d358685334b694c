// The conversions to and from code pages that give the same bytes on every system: included
// once by each system's code page test, which adds the rows where the systems differ (the
// nearest character for one a page lacks, the pages' holes, CP1258's marks) as instantiations
// of the same suites.
#pragma once

#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "case_name.h"
#include "codepage.h"

namespace kem::codepage {
namespace {

struct ConversionCase {
    const char* name;
    std::string_view from;
    const char* codePage;
    std::string_view to;
};

void PrintTo(const ConversionCase& c, std::ostream* out) {
    *out << c.name << " (" << c.codePage << ")";
}

class Utf8ToCodePageTest : public ::testing::TestWithParam<ConversionCase> {};

TEST_P(Utf8ToCodePageTest, Converts) {
    EXPECT_EQ(utf8ToCodePage(GetParam().from, GetParam().codePage), GetParam().to);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Texts, Utf8ToCodePageTest,
    ::testing::Values(
        ConversionCase{"Cp1251", "Привет, мир Ёё№", "CP1251",
                       "\xCF\xF0\xE8\xE2\xE5\xF2, \xEC\xE8\xF0 \xA8\xB8\xB9"},
        ConversionCase{"Koi8r", "Привет, мир", "KOI8-R", "\xF0\xD2\xC9\xD7\xC5\xD4, \xCD\xC9\xD2"},
        ConversionCase{"Iso88595", "Привет, мир", "ISO-8859-5",
                       "\xBF\xE0\xD8\xD2\xD5\xE2, \xDC\xD8\xE0"},
        ConversionCase{"Cp1252", "café 5 €", "CP1252", "caf\xE9 5 \x80"},
        ConversionCase{"EuroCp1251", "5 €", "windows-1251", "5 \x88"},
        // Characters the page lacks: the nearest, or '?'.
        ConversionCase{"AccentInCyrillicPage", "café", "CP1251", "cafe"},
        ConversionCase{"PolishInWesternPage", "łódź", "CP1252", "l\xF3" "dz"},
        ConversionCase{"NoEquivalent", "a中b", "CP1251", "a?b"},
        ConversionCase{"CyrillicInWesternPage", "Жук", "CP1252", "???"}),
    kem::test::caseName<ConversionCase>);

// Malformed UTF-8: one '?' for each of its bytes, whatever the page.
INSTANTIATE_TEST_SUITE_P(
    Malformed, Utf8ToCodePageTest,
    ::testing::Values(
        ConversionCase{"InvalidByte", "a\xFF" "b", "CP1251", "a?b"},
        ConversionCase{"LoneContinuationByte", "a\x80" "b", "CP1251", "a?b"},
        ConversionCase{"CutOffAtTheEnd", "a\xD0", "CP1251", "a?"},
        ConversionCase{"CutOffThreeByteSequence", "\xE2\x82" "b", "CP1252", "??b"},
        ConversionCase{"OverlongSlash", "\xC0\xAF", "CP1252", "??"},
        ConversionCase{"Surrogate", "\xED\xA0\x80", "CP1252", "???"},
        ConversionCase{"Empty", "", "CP1251", ""}),
    kem::test::caseName<ConversionCase>);
// clang-format on

class CodePageToUtf8Test : public ::testing::TestWithParam<ConversionCase> {};

TEST_P(CodePageToUtf8Test, Converts) {
    EXPECT_EQ(codePageToUtf8(GetParam().from, GetParam().codePage), GetParam().to);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Texts, CodePageToUtf8Test,
    ::testing::Values(
        ConversionCase{"Cp1251", "\xCF\xF0\xE8\xE2\xE5\xF2 \xA8\xB8\xB9", "CP1251", "Привет Ёё№"},
        ConversionCase{"Koi8r", "\xF0\xD2\xC9\xD7\xC5\xD4 \xB3\xA3", "KOI8-R", "Привет Ёё"},
        ConversionCase{"Iso88595", "\xBF\xE0\xD8\xD2\xD5\xE2 \xA1\xF1", "ISO-8859-5", "Привет Ёё"},
        ConversionCase{"EuroCp1252", "\x80", "CP1252", "€"},
        ConversionCase{"EuroCp1251", "\x88", "CP1251", "€"},
        ConversionCase{"UndefinedInCp1251", "a\x98" "b", "CP1251", "a\uFFFD" "b"},
        ConversionCase{"UndefinedInCp1252", "\x81\x8D\x8F\x90\x9D", "CP1252",
                       "\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD"},
        ConversionCase{"Empty", "", "CP1251", ""}),
    kem::test::caseName<ConversionCase>);
// clang-format on

TEST(CodePageToUnicodeTest, GivesCodePoints) {
    EXPECT_EQ(codePageToUnicode("\xC0\x98\xFF", "CP1251"), U"А\uFFFDя");
}

TEST(CodePageConversionTest, TextLongerThanOneBufferConvertsWhole) {
    std::string utf8;
    std::string cp1251;
    for (int i = 0; i < 3000; ++i) {
        utf8 += "Ж\xFF";
        cp1251 += "\xC6?";
    }
    EXPECT_EQ(utf8ToCodePage(utf8, "CP1251"), cp1251);
    const std::string back = codePageToUtf8(std::string(5000, '\xC6'), "CP1251");
    EXPECT_EQ(back.size(), 10000u);
    EXPECT_EQ(back.substr(9998), "Ж");
}

struct CodePageBytes {
    const char* name;
    const char* codePage;
    std::string undefinedBytes;
};

void PrintTo(const CodePageBytes& c, std::ostream* out) {
    *out << c.codePage;
}

class CodePageRoundTripTest : public ::testing::TestWithParam<CodePageBytes> {};

// Every byte the page defines comes back from UTF-8 unchanged; every other one is U+FFFD. The
// holes are the same on both systems.
TEST_P(CodePageRoundTripTest, EveryDefinedByteComesBack) {
    const std::string codePage = GetParam().codePage;
    std::string undefined;
    for (int value = 1; value <= 0xFF; ++value) {
        const std::string byte(1, static_cast<char>(value));
        const std::string utf8 = codePageToUtf8(byte, codePage);
        if (utf8 == "\uFFFD") {
            undefined += byte;
            continue;
        }
        EXPECT_EQ(utf8ToCodePage(utf8, codePage), byte) << "byte " << value;
    }
    EXPECT_EQ(undefined, GetParam().undefinedBytes);
}

INSTANTIATE_TEST_SUITE_P(
    CodePages, CodePageRoundTripTest,
    ::testing::Values(CodePageBytes{"Cp1250", "CP1250", "\x81\x83\x88\x90\x98"},
                      CodePageBytes{"Cp1251", "CP1251", "\x98"},
                      CodePageBytes{"Cp1252", "CP1252", "\x81\x8D\x8F\x90\x9D"},
                      CodePageBytes{"Koi8r", "KOI8-R", ""},
                      CodePageBytes{"Iso88595", "ISO-8859-5", ""}),
    kem::test::caseName<CodePageBytes>);

// What has no equivalent in the page at all is left out, never a '?': the spaces around it close
// up to one, none stays at the start; a '?' of the text stays, and a character with a nearest
// one in the page keeps it.
struct OmittingCase {
    const char* name;
    std::u32string_view text;
    const char* codePage;
    std::string_view bytes;
    std::u32string_view omitted;
};

void PrintTo(const OmittingCase& c, std::ostream* out) {
    *out << c.name << " (" << c.codePage << ")";
}

class OmittingTest : public ::testing::TestWithParam<OmittingCase> {};

TEST_P(OmittingTest, LeavesOutWhatThePageCantCarry) {
    const CodePageText converted = unicodeToCodePageOmitting(GetParam().text, GetParam().codePage);
    EXPECT_EQ(converted.bytes, GetParam().bytes);
    EXPECT_EQ(converted.omitted, GetParam().omitted);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Texts, OmittingTest,
    ::testing::Values(
        OmittingCase{"MusicNoteBetweenWords", U"Хит ♪ дня", "CP1251", "\xD5\xE8\xF2 \xE4\xED\xFF", U"♪"},
        OmittingCase{"NotesAndEmojiAtTheStart", U"♪ 🎵 Hit", "CP1251", "Hit", U"♪🎵"},
        OmittingCase{"NoteAtTheEnd", U"Hit ♪", "CP1252", "Hit ", U"♪"},
        OmittingCase{"QuestionMarkStays", U"Who? ♪", "CP1251", "Who? ", U"♪"},
        OmittingCase{"NothingToLeaveOut", U"Привет, мир", "CP1251",
                     "\xCF\xF0\xE8\xE2\xE5\xF2, \xEC\xE8\xF0", U""},
        OmittingCase{"Empty", U"", "CP1251", "", U""}),
    [](const ::testing::TestParamInfo<OmittingCase>& row) { return std::string(row.param.name); });
// clang-format on

TEST(CodePageConversionTest, UnknownCodePageThrows) {
    EXPECT_THROW((void)utf8ToCodePage("a", "NO-SUCH-CODEPAGE"), std::invalid_argument);
    EXPECT_THROW((void)codePageToUtf8("a", "NO-SUCH-CODEPAGE"), std::invalid_argument);
    EXPECT_THROW((void)codePageToUnicode("a", ""), std::invalid_argument);
}

}  // namespace
}  // namespace kem::codepage
