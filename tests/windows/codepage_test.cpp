// Code pages through the Windows conversion calls: the same bytes as on Linux for every character
// a page holds, Windows' best fit for the ones it lacks.
#include "codepage.h"

#include <windows.h>

#include <cstdlib>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "case_name.h"
#include "codepage_conversion_tests.h"

namespace kem::codepage {
namespace {

using kem::test::caseName;

// --- codePageFor: the shared rule with Windows' names for code sets ---------

struct CodePageCase {
    const char* name;
    const char* language;
    const char* codeset;
    const char* expected;
};

void PrintTo(const CodePageCase& c, std::ostream* out) {
    *out << c.name;
}

class CodePageForTest : public ::testing::TestWithParam<CodePageCase> {};

TEST_P(CodePageForTest, TakesASingleByteCodesetElseTheLanguagesWindowsPage) {
    EXPECT_EQ(codePageFor(GetParam().language, GetParam().codeset), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Locales, CodePageForTest,
    ::testing::Values(CodePageCase{"Cp1251", "en", "CP1251", "CP1251"},
                      CodePageCase{"WindowsName", "ru", "windows-1251", "windows-1251"},
                      CodePageCase{"Koi8r", "ru", "KOI8-R", "KOI8-R"},
                      CodePageCase{"Iso88595", "ru", "ISO-8859-5", "ISO-8859-5"},
                      CodePageCase{"Utf8Russian", "ru", "UTF-8", "CP1251"},
                      CodePageCase{"Utf8Polish", "pl", "UTF-8", "CP1250"},
                      CodePageCase{"Utf8NoLanguage", "", "UTF-8", "CP1251"},
                      CodePageCase{"Utf8UnlistedLanguage", "de", "CP65001", "CP1252"},
                      CodePageCase{"JapaneseAnsiPage", "ja", "CP932", "CP1252"},
                      CodePageCase{"AsciiHasNoUpperHalf", "de", "ANSI_X3.4-1968", "CP1252"},
                      CodePageCase{"UnknownCodeset", "ru", "NO-SUCH-CODESET", "CP1251"}),
    caseName<CodePageCase>);

// --- ansiCodePage -----------------------------------------------------------

// Wine takes the ANSI code page from the Linux locale when the process starts: ctest runs this
// program once more with LANG=ru_RU.UTF-8 and KEM_EXPECTED_ANSI_CODE_PAGE=CP1251. Without the
// variable, the system's single-byte page is expected as it stands.
TEST(AnsiCodePageTest, IsTheSystemsAnsiCodePage) {
    const char* expected = std::getenv("KEM_EXPECTED_ANSI_CODE_PAGE");
    const std::string system = "CP" + std::to_string(::GetACP());
    EXPECT_EQ(ansiCodePage(), expected ? std::string(expected) : system);
    EXPECT_EQ(&ansiCodePage(), &ansiCodePage());
}

// --- conversions ------------------------------------------------------------

// The rows where Windows' conversions differ from glibc's; the shared ones are in
// codepage_conversion_tests.h.
// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Windows, Utf8ToCodePageTest,
    ::testing::Values(
        ConversionCase{"Utf8Page", "Жук", "UTF-8", "Жук"},
        ConversionCase{"IsoPageByAnotherName", "Привет", "iso_8859-5", "\xBF\xE0\xD8\xD2\xD5\xE2"},
        // Characters the page lacks: Windows' best fit, always one byte, or '?'.
        ConversionCase{"QuotesInIsoPage", "«—»", "ISO-8859-5", "<->"},
        ConversionCase{"EuroInIsoPage", "5 €", "ISO-8859-5", "5 ?"},
        ConversionCase{"BeyondTheBasicPlane", "a😀b", "CP1251", "a?b"},
        ConversionCase{"ReplacementCharacter", "a\uFFFDb", "CP1251", "a?b"},
        // C1 controls stand for the Windows pages' holes, which hold no character.
        ConversionCase{"ControlForAHole", "a\u0081\u0080b", "CP1252", "a??b"},
        ConversionCase{"ControlInIsoPage", "\u0081", "ISO-8859-5", "\x81"}),
    caseName<ConversionCase>);

INSTANTIATE_TEST_SUITE_P(
    WindowsMalformed, Utf8ToCodePageTest,
    ::testing::Values(
        ConversionCase{"CutOffBeforeACharacter", "\xD0\xD0\x96", "CP1251", "?\xC6"},
        ConversionCase{"AboveU10FFFF", "\xF4\x90\x80\x80", "CP1251", "????"},
        ConversionCase{"InUtf8Page", "a\xFF\xD0\x96", "UTF-8", "a?\xD0\x96"}),
    caseName<ConversionCase>);

INSTANTIATE_TEST_SUITE_P(
    Windows, CodePageToUtf8Test,
    ::testing::Values(
        ConversionCase{"UndefinedInCp874", "\xA1\xDB\xFF", "CP874", "ก\uFFFD\uFFFD"},
        ConversionCase{"Utf8PageReplacesEachBadByte", "a\xC0\xAF", "UTF-8", "a\uFFFD\uFFFD"},
        // Windows leaves a Vietnamese letter and its mark apart.
        ConversionCase{"Cp1258KeepsTheMarkApart", "e\xEC", "CP1258", "e\u0301"}),
    caseName<ConversionCase>);
// clang-format on

// Page numbers Windows lacks, and the multi-byte pages that Windows knows but the program never
// exchanges text in.
TEST(CodePageConversionTest, UnservedCodePageThrows) {
    EXPECT_THROW((void)codePageToUtf8("a", "CP99999"), std::invalid_argument);
    EXPECT_THROW((void)utf8ToCodePage("a", "CP932"), std::invalid_argument);
}

// The names kem-rds-ctl --encoding takes for a code page, as Windows knows them.
TEST(CodePageNamesTest, SingleBytePagesAreToldFromUnicodeAndUnknownNames) {
    for (const char* name : {"CP1251", "windows-1251", "cp1251", "KOI8-R"})
        EXPECT_TRUE(isSingleByteCodePage(name)) << name;
    for (const char* name : {"UTF-8", "CP65001", "CP932", "no-such-page", ""})
        EXPECT_FALSE(isSingleByteCodePage(name)) << name;
}

}  // namespace
}  // namespace kem::codepage
