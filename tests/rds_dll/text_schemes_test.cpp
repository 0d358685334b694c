// The [Text] section of the settings file: which transliteration StrOutRDS, VaroPS and
// RDSOnAirText follow, read through the library's C functions from a real settings file.
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "case_name.h"
#include "codepage.h"
#include "library_settings.h"
#include "rds_dll.h"
#include "temp_dir.h"

namespace kem::test {
namespace {

std::string ansi(const char* utf8) {
    return codepage::toAnsi(utf8);
}

// What a settings file without a [Text] section sends: exactly the bytes of the passport rules
// as the library has always sent them, for the RadioText and the PS alike.
struct TodayCase {
    const char* name;
    const char* utf8;
    std::string_view codes;
};

std::ostream& operator<<(std::ostream& out, const TodayCase& c) {
    return out << c.name;
}

class WithoutTextSection : public ::testing::TestWithParam<TodayCase> {};

TEST_P(WithoutTextSection, SendsTodaysBytes) {
    TempDir dir;
    const LibrarySettings settings(dir, "/dev/null");
    settings.append("[Encoder]\nProtocol=UECP\n");
    const std::string text = ansi(GetParam().utf8);
    EXPECT_EQ(std::string(StrOutRDS(text.c_str())), GetParam().codes);
    EXPECT_EQ(std::string(RDSOnAirText(text.c_str(), RDS_ON_AIR_RADIOTEXT)), GetParam().codes);
    EXPECT_EQ(std::string(RDSOnAirText(text.c_str(), RDS_ON_AIR_PS)),
              GetParam().codes.substr(0, 8));
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Texts, WithoutTextSection,
    ::testing::Values(
        TodayCase{"Names", "Радио Маяк, Ария", "Radio Maiak, Ariia"},
        TodayCase{"Capitals", "РУССКОЕ РАДИО", "RUSSKOE RADIO"},
        TodayCase{"Groups", "ЖЕНЩИНА Щука Юла ЭХО ёж", "ZHENSHCHINA Shchuka Iula EKHO ezh"},
        TodayCase{"SignsDropped", "подъезд Юрьев", "podieezd Iurev"},
        TodayCase{"Symbols", "№ 5 «хит» — 100$", "No 5 \"khit\" \x5E 100\xAB"},
        TodayCase{"QuestionMark", "Кто там?", "Kto tam?"},
        TodayCase{"CutAtSixtyFour",
                  "ЩЩЩЩЩЩЩЩЩЩЩЩЩЩЩЩЩ",
                  "SHCHSHCHSHCHSHCHSHCHSHCHSHCHSHCHSHCHSHCHSHCHSHCHSHCHSHCHSHCHSHCH"}),
    caseName<TodayCase>);
// clang-format on

// A [Text] section chooses each field's scheme; a value the library doesn't know keeps the
// passport rules, so a text always goes out.
struct SchemeCase {
    const char* name;
    const char* section;
    const char* utf8;
    std::int32_t field;
    std::string_view codes;
};

std::ostream& operator<<(std::ostream& out, const SchemeCase& c) {
    return out << c.name;
}

class TextSection : public ::testing::TestWithParam<SchemeCase> {};

TEST_P(TextSection, ChoosesTheFieldsScheme) {
    TempDir dir;
    const LibrarySettings settings(dir, "/dev/null");
    settings.append(GetParam().section);
    const std::string text = ansi(GetParam().utf8);
    EXPECT_EQ(std::string(RDSOnAirText(text.c_str(), GetParam().field)), GetParam().codes);
    if (GetParam().field == RDS_ON_AIR_RADIOTEXT) {
        EXPECT_EQ(std::string(StrOutRDS(text.c_str())), GetParam().codes);
    }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Sections, TextSection,
    ::testing::Values(
        SchemeCase{"StationText", "[Text]\nRadioTextScheme=station\n", "Радио Маяк",
                   RDS_ON_AIR_RADIOTEXT, "Radio Mayak"},
        SchemeCase{"StationTextNameInAnyCaseWithComment",
                   "[Text]\nRadioTextScheme = Station ; as the logs spell it\n", "Ария",
                   RDS_ON_AIR_RADIOTEXT, "Ariya"},
        SchemeCase{"PsSchemeLeavesTheTextAlone", "[Text]\nPsScheme=lookalike\n", "Радио Маяк",
                   RDS_ON_AIR_RADIOTEXT, "Radio Maiak"},
        SchemeCase{"LookAlikePs", "[Text]\nPsScheme=lookalike\n", "РУССКОЕ", RDS_ON_AIR_PS,
                   "PYCCKOE"},
        SchemeCase{"LookAlikePsIsEightCharacters", "[Text]\nPsScheme=lookalike\n",
                   "ЮМОР ФМ ХИТЫ", RDS_ON_AIR_PS, "YUMOP FM"},
        SchemeCase{"LookAlikePsWithSix", "[Text]\nPsScheme=lookalike\nPsSixForBe=1\n", "ХОББИ",
                   RDS_ON_AIR_PS, "XO66I"},
        SchemeCase{"StationPs", "[Text]\nPsScheme=station\n", "МАЯК", RDS_ON_AIR_PS, "MAYAK"},
        SchemeCase{"TextSchemeLeavesThePsAlone", "[Text]\nRadioTextScheme=station\n", "МАЯК",
                   RDS_ON_AIR_PS, "MAIAK"},
        SchemeCase{"UnknownSchemeIsPassport", "[Text]\nRadioTextScheme=gost\n", "Маяк",
                   RDS_ON_AIR_RADIOTEXT, "Maiak"},
        SchemeCase{"LookAlikeIsForThePsOnly", "[Text]\nRadioTextScheme=lookalike\n", "РУССКОЕ",
                   RDS_ON_AIR_RADIOTEXT, "RUSSKOE"}),
    caseName<SchemeCase>);
// clang-format on

}  // namespace
}  // namespace kem::test
