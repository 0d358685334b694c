#include "af_values.h"

#include <cstdint>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "whole_number.h"

namespace {

using kem::ConversionError;
using kem::panels::AfCodes;
using kem::panels::AfTexts;

struct ColourCase {
    std::u32string value;  // as the field reads it
    bool red;
};

void PrintTo(const ColourCase& c, std::ostream* os) {
    *os << testing::PrintToString(c.value);
}

class AfColourTest : public testing::TestWithParam<ColourCase> {};

TEST_P(AfColourTest, RedOutsideTheBand) {
    EXPECT_EQ(kem::panels::isAfOutOfRange(GetParam().value), GetParam().red);
}

INSTANTIATE_TEST_SUITE_P(Values, AfColourTest,
                         testing::Values(ColourCase{U"875", true},    // 87.5
                                         ColourCase{U"876", false},   // 87.6, first place unfilled
                                         ColourCase{U"0876", false},  // 087.6
                                         ColourCase{U"1079", false},  // 107.9
                                         ColourCase{U"1080", true},   // 108.0
                                         ColourCase{U"1", true},  // the first digit of 101.5 typed
                                         ColourCase{U"101", true},    // the third
                                         ColourCase{U"1015", false},  // the fourth
                                         ColourCase{U"876 ",
                                                    true},  // 8, 7, 6 typed from the first place
                                         ColourCase{U"", true},     // empty counts as 0
                                         ColourCase{U"500", true},  // loaded from the settings
                                         ColourCase{U"-1015", true}));

struct SortCase {
    const char* name;
    AfTexts before;
    AfTexts after;
};

void PrintTo(const SortCase& c, std::ostream* os) {
    *os << c.name;
}

class AfSortTest : public testing::TestWithParam<SortCase> {};

TEST_P(AfSortTest, RisingWithEmptiesLast) {
    EXPECT_EQ(kem::panels::sortAfTexts(GetParam().before), GetParam().after);
}

INSTANTIATE_TEST_SUITE_P(
    Fields, AfSortTest,
    testing::Values(
        SortCase{"GapClosedUp", {U"1040", U"", U"881"}, {U"881", U"1040", U""}},
        SortCase{"Reversed", {U"1079", U"980", U"876"}, {U"876", U"980", U"1079"}},
        SortCase{"LastToFirst", {U"", U"", U"900"}, {U"900", U"", U""}},
        SortCase{"AlreadySorted", {U"876", U"1015", U""}, {U"876", U"1015", U""}},
        SortCase{"Equal", {U"1015", U"", U"1015"}, {U"1015", U"1015", U""}},
        SortCase{"AllEmpty", {U"", U"", U""}, {U"", U"", U""}},
        SortCase{"LeadingZeroRewritten", {U"0876", U"", U""}, {U"876", U"", U""}},
        // Not a number: sorted and rewritten as empty.
        SortCase{"TrailingSpace", {U"876 ", U"900", U""}, {U"900", U"", U""}},
        SortCase{"Loaded2000ComesBackEmpty", {U"2000", U"950", U""}, {U"950", U"", U""}},
        SortCase{"LoadedOutOfBandStays", {U"1015", U"500", U""}, {U"500", U"1015", U""}},
        SortCase{
            "AboveTheEmptyMarkerSortsBehindIt", {U"2500", U"", U"900"}, {U"900", U"", U"2500"}}),
    [](const auto& param) { return std::string(param.param.name); });

struct CodesCase {
    const char* name;
    AfTexts values;
    AfCodes codes;
};

void PrintTo(const CodesCase& c, std::ostream* os) {
    *os << c.name;
}

class AfCodesTest : public testing::TestWithParam<CodesCase> {};

TEST_P(AfCodesTest, CountAndCodes) {
    const AfCodes codes = kem::panels::afCodesForSending(GetParam().values);
    EXPECT_EQ(codes.count, GetParam().codes.count);
    EXPECT_EQ(codes.codes, GetParam().codes.codes);
}

INSTANTIATE_TEST_SUITE_P(
    Fields, AfCodesTest,
    testing::Values(
        CodesCase{"One", {U"1015", U"", U""}, {1, {140, 224, 224}}},
        CodesCase{"ThreeAtTheBandEdges", {U"876", U"1079", U"980"}, {3, {1, 204, 105}}},
        CodesCase{"None", {U"", U"", U""}, {0, {224, 224, 224}}},
        CodesCase{"StopsAtFirstEmpty", {U"1015", U"", U"980"}, {1, {140, 224, 224}}},
        CodesCase{"EmptyFirstSendsNothing", {U"", U"1015", U"980"}, {0, {224, 224, 224}}},
        CodesCase{"EqualValuesBothSent", {U"1015", U"1015", U""}, {2, {140, 140, 224}}},
        // A loaded out-of-band value would go on air as another frequency: left out.
        CodesCase{"OutOfBandLeftOut", {U"500", U"1015", U""}, {1, {140, 224, 224}}},
        CodesCase{"OnlyOutOfBand", {U"500", U"", U""}, {0, {224, 224, 224}}},
        CodesCase{"JustOutsideBothEdges", {U"875", U"1080", U"1079"}, {1, {204, 224, 224}}},
        CodesCase{"OutOfBandBetweenValid", {U"876", U"2000", U"980"}, {2, {1, 105, 224}}}),
    [](const auto& param) { return std::string(param.param.name); });

// A field written with a five-digit number (10155) shows 1015.5 and reads back 101.5.
TEST(AfCodesErrorTest, FiveDigitValueRaisesConversionError) {
    try {
        (void)kem::panels::afCodesForSending({U"1015", U"101.5", U""});
        FAIL() << "no error raised";
    } catch (const ConversionError& error) {
        EXPECT_STREQ(error.what(), "''101.5'' is not a valid integer value");
    }
    // Out of band or not, every value before the first empty field is read strictly.
    EXPECT_THROW((void)kem::panels::afCodesForSending({U"500", U"876 ", U""}), ConversionError);
    // A value behind an empty field is never read.
    EXPECT_EQ(kem::panels::afCodesForSending({U"", U"101.5", U""}).count, 0);
}

TEST(AfSettingTest, EmptyIsStoredAs224AndLoadsBackEmpty) {
    EXPECT_EQ(kem::panels::afSettingFromValue(U""), 224);
    EXPECT_EQ(kem::panels::afSettingFromValue(U"1015"), 1015);
    EXPECT_EQ(kem::panels::afSettingFromValue(U"500"), 500);
    EXPECT_THROW((void)kem::panels::afSettingFromValue(U"101.5"), ConversionError);

    EXPECT_EQ(kem::panels::afValueFromSetting(224), U"");
    EXPECT_EQ(kem::panels::afValueFromSetting(1015), U"1015");
    EXPECT_EQ(kem::panels::afValueFromSetting(500), U"500");
    EXPECT_EQ(kem::panels::afValueFromSetting(0), U"0");
}

}  // namespace
