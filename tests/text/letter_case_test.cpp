#include "letter_case.h"

#include <ostream>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace kem::text {
namespace {

struct CaseCase {
    char32_t lower;
    char32_t upper;
};

// The letters of the ANSI code pages the window meets, Cyrillic first (Windows-1251).
constexpr CaseCase kCasePairs[] = {
    {U'a', U'A'}, {U'z', U'Z'}, {U'а', U'А'}, {U'я', U'Я'}, {U'ж', U'Ж'}, {U'ё', U'Ё'},
    {U'ђ', U'Ђ'}, {U'ї', U'Ї'}, {U'ў', U'Ў'}, {U'џ', U'Џ'}, {U'ґ', U'Ґ'}, {U'é', U'É'},
    {U'þ', U'Þ'}, {U'ÿ', U'Ÿ'}, {U'ą', U'Ą'}, {U'ł', U'Ł'}, {U'ž', U'Ž'}, {U'ő', U'Ő'},
    {U'α', U'Α'}, {U'ω', U'Ω'}, {U'ά', U'Ά'}, {U'ώ', U'Ώ'},
};

TEST(LetterCase, UpperAndLowerCaseMapBothWays) {
    for (const CaseCase& c : kCasePairs) {
        EXPECT_EQ(toUpper(c.lower), c.upper) << static_cast<unsigned>(c.lower);
        if (c.lower != c.upper) {
            EXPECT_EQ(toLower(c.upper), c.lower) << static_cast<unsigned>(c.upper);
        }
    }
}

TEST(LetterCase, CaseMappingLeavesOtherCharactersAlone) {
    for (char32_t c : {U'1', U' ', U'_', U'.', U'÷', U'×', U'№', U'A', U'Ж', char32_t{0x110000}}) {
        EXPECT_EQ(toUpper(c), c) << static_cast<unsigned>(c);
    }
    for (char32_t c : {U'1', U'a', U'ж', U'×'})
        EXPECT_EQ(toLower(c), c);
    // Final sigma and dotless i have a capital but are not its small letter.
    EXPECT_EQ(toUpper(U'ς'), U'Σ');
    EXPECT_EQ(toLower(U'Σ'), U'σ');
    EXPECT_EQ(toUpper(U'ı'), U'I');
    EXPECT_EQ(toLower(U'I'), U'i');
}

TEST(LetterCase, FoldPairsAcrossScripts) {
    struct Pair {
        char32_t upper;
        char32_t lower;
    };
    const Pair pairs[] = {
        {U'A', U'a'}, {U'Z', U'z'}, {U'À', U'à'}, {U'Þ', U'þ'}, {U'Ā', U'ā'},   {U'Ł', U'ł'},
        {U'Ň', U'ň'}, {U'Ž', U'ž'}, {U'Ÿ', U'ÿ'}, {U'Ș', U'ș'}, {U'Ơ', U'ơ'},   {U'Ư', U'ư'},
        {U'Ạ', U'ạ'}, {U'Ỹ', U'ỹ'}, {U'Ά', U'ά'}, {U'Ώ', U'ώ'}, {U'Α', U'α'},   {U'Ω', U'ω'},
        {U'Ё', U'ё'}, {U'Ђ', U'ђ'}, {U'Џ', U'џ'}, {U'А', U'а'}, {U'Я', U'я'},   {U'Ґ', U'ґ'},
        {U'Ӏ', U'ӏ'}, {U'Ӂ', U'ӂ'}, {U'Ә', U'ә'}, {U'Ү', U'ү'}, {U'Ԯ', U'ԯ'},
    };
    for (const Pair& p : pairs) {
        EXPECT_EQ(foldCase(p.upper), p.lower) << static_cast<unsigned>(p.upper);
        EXPECT_EQ(foldCase(p.lower), p.lower) << static_cast<unsigned>(p.lower);
    }
    // No case, or outside the tables: unchanged.
    for (char32_t c : {U'0', U'×', U'÷', U'ß', U'ı', U'ĸ', U'№', U'中', U'_'}) {
        EXPECT_EQ(foldCase(c), c) << static_cast<unsigned>(c);
    }
    EXPECT_EQ(foldCase(U'ς'), U'σ');
    EXPECT_EQ(foldCase(U'İ'), U'i');
    EXPECT_EQ(foldCase(U"ПоРт COM1"), U"порт com1");
}

// Letters that the masked fields' upper-casing and list completion once mapped differently: each
// row is what Unicode's simple case mapping and simple case folding give.
struct MappingCase {
    std::string_view name;
    char32_t c;
    char32_t upper;
    char32_t lower;
    char32_t folded;
};

void PrintTo(const MappingCase& c, std::ostream* os) {
    *os << c.name;
}

std::string caseName(const testing::TestParamInfo<MappingCase>& row) {
    return std::string(row.param.name);
}

class LetterCaseMappingTest : public testing::TestWithParam<MappingCase> {};

TEST_P(LetterCaseMappingTest, UpperLowerAndFold) {
    const MappingCase& c = GetParam();
    EXPECT_EQ(toUpper(c.c), c.upper);
    EXPECT_EQ(toLower(c.c), c.lower);
    EXPECT_EQ(foldCase(c.c), c.folded);
}

INSTANTIATE_TEST_SUITE_P(
    Letters, LetterCaseMappingTest,
    testing::Values(MappingCase{"ArmenianCapitalAyb", U'Ա', U'Ա', U'ա', U'ա'},
                    MappingCase{"ArmenianSmallAyb", U'ա', U'Ա', U'ա', U'ա'},
                    MappingCase{"ArmenianCapitalFeh", U'Ֆ', U'Ֆ', U'ֆ', U'ֆ'},
                    MappingCase{"ArmenianSmallFeh", U'ֆ', U'Ֆ', U'ֆ', U'ֆ'},
                    MappingCase{"CapitalOWithHorn", U'Ơ', U'Ơ', U'ơ', U'ơ'},
                    MappingCase{"SmallOWithHorn", U'ơ', U'Ơ', U'ơ', U'ơ'},
                    MappingCase{"CapitalUWithHorn", U'Ư', U'Ư', U'ư', U'ư'},
                    MappingCase{"SmallUWithHorn", U'ư', U'Ư', U'ư', U'ư'},
                    MappingCase{"CapitalAWithDiaeresisAndMacron", U'Ǟ', U'Ǟ', U'ǟ', U'ǟ'},
                    MappingCase{"CapitalOWithStrokeAndAcute", U'Ǿ', U'Ǿ', U'ǿ', U'ǿ'},
                    MappingCase{"CapitalYWithMacron", U'Ȳ', U'Ȳ', U'ȳ', U'ȳ'},
                    MappingCase{"GreekCapitalArchaicKoppa", U'Ϙ', U'Ϙ', U'ϙ', U'ϙ'},
                    MappingCase{"CopticCapitalDei", U'Ϯ', U'Ϯ', U'ϯ', U'ϯ'},
                    MappingCase{"MicroSign", U'µ', U'Μ', U'µ', U'μ'},
                    MappingCase{"LongS", U'ſ', U'S', U'ſ', U's'},
                    MappingCase{"CapitalSharpS", U'ẞ', U'ẞ', U'ß', U'ß'},
                    MappingCase{"SmallSharpS", U'ß', U'ß', U'ß', U'ß'},
                    MappingCase{"DotlessI", U'ı', U'I', U'ı', U'ı'},
                    MappingCase{"CapitalIWithDotAbove", U'İ', U'İ', U'i', U'i'}),
    caseName);

}  // namespace
}  // namespace kem::text
