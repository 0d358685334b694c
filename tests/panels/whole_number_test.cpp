#include "whole_number.h"

#include <cstdint>
#include <limits>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace {

using kem::ConversionError;
using kem::readWholeNumber;
using kem::readWholeNumberOr;
using kem::readWholeNumberOrThrow;

std::u32string widen(std::string_view ascii) {
    return {ascii.begin(), ascii.end()};
}

struct ReadCase {
    std::string_view text;
    std::optional<std::int32_t> number;
};

void PrintTo(const ReadCase& c, std::ostream* os) {
    *os << testing::PrintToString(c.text);
}

class WholeNumberTest : public testing::TestWithParam<ReadCase> {};

// Both the UTF-8 and the code-point reading follow the same definition.
TEST_P(WholeNumberTest, ReadsOnlyLeadingSpacesSignAndDigits) {
    const ReadCase& c = GetParam();
    EXPECT_EQ(readWholeNumber(c.text), c.number);
    EXPECT_EQ(readWholeNumber(widen(c.text)), c.number);
    EXPECT_EQ(readWholeNumberOr(c.text, -99), c.number.value_or(-99));
    EXPECT_EQ(readWholeNumberOr(widen(c.text), -99), c.number.value_or(-99));
}

INSTANTIATE_TEST_SUITE_P(
    Texts, WholeNumberTest,
    testing::Values(ReadCase{"", std::nullopt}, ReadCase{" ", std::nullopt}, ReadCase{"0", 0},
                    ReadCase{"1015", 1015}, ReadCase{"0876", 876}, ReadCase{"   42", 42},
                    ReadCase{"+7", 7}, ReadCase{"-7", -7}, ReadCase{"  -0", 0},
                    ReadCase{"+", std::nullopt}, ReadCase{"-", std::nullopt},
                    ReadCase{"- 7", std::nullopt}, ReadCase{"+-7", std::nullopt},
                    ReadCase{"876 ", std::nullopt}, ReadCase{"8 76", std::nullopt},
                    ReadCase{"\t42", std::nullopt}, ReadCase{"42\t", std::nullopt},
                    ReadCase{"\n42", std::nullopt}, ReadCase{"101.5", std::nullopt},
                    ReadCase{"0x10", std::nullopt}, ReadCase{"$10", std::nullopt},
                    ReadCase{"1e3", std::nullopt}, ReadCase{"2147483647", 2147483647},
                    ReadCase{"2147483648", std::nullopt},
                    ReadCase{"-2147483648", std::numeric_limits<std::int32_t>::min()},
                    ReadCase{"-2147483649", std::nullopt},
                    ReadCase{"99999999999999999999", std::nullopt},
                    ReadCase{"000000000000000000000042", 42}));

TEST(WholeNumberCodePointTest, DigitsOfOtherScriptsAreNoNumber) {
    EXPECT_EQ(readWholeNumber(U"\uFF11\uFF12"), std::nullopt);  // full-width 12
    EXPECT_EQ(readWholeNumber(U"\u0661"), std::nullopt);        // Arabic-Indic 1
    EXPECT_EQ(readWholeNumber(U"\u00A012"), std::nullopt);      // no-break space
    // A code point whose low byte is a digit must not pass as that digit.
    EXPECT_EQ(readWholeNumber(std::u32string{char32_t{0x131}}), std::nullopt);
}

TEST(WholeNumberStrictTest, RaisesConversionErrorNamingTheText) {
    EXPECT_EQ(readWholeNumberOrThrow(" -12"), -12);
    EXPECT_EQ(readWholeNumberOrThrow(U"1079"), 1079);
    try {
        (void)readWholeNumberOrThrow(U"101.5");
        FAIL() << "no error raised";
    } catch (const ConversionError& error) {
        EXPECT_STREQ(error.what(), "''101.5'' is not a valid integer value");
    }
    try {
        (void)readWholeNumberOrThrow(U"\u0447\u0438\u0441\u043B\u043E");
        FAIL() << "no error raised";
    } catch (const ConversionError& error) {
        EXPECT_STREQ(error.what(), "''число'' is not a valid integer value");
    }
    EXPECT_THROW((void)readWholeNumberOrThrow(""), ConversionError);
    EXPECT_EQ(kem::conversionErrorMessage(""), "'''' is not a valid integer value");
}

TEST(NumberToTextTest, PlainSignedDecimal) {
    EXPECT_EQ(kem::numberToText(0), "0");
    EXPECT_EQ(kem::numberToText(876), "876");
    EXPECT_EQ(kem::numberToText(-1), "-1");
    EXPECT_EQ(kem::numberToText(1234567), "1234567");
    EXPECT_EQ(kem::numberToText(std::numeric_limits<std::int32_t>::min()), "-2147483648");
    EXPECT_EQ(kem::numberToU32Text(-1079), U"-1079");
}

}  // namespace
