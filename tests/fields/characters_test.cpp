#include "characters.h"

#include <gtest/gtest.h>

namespace kem::fields {
namespace {

using namespace std::string_literals;

TEST(Characters, LettersAndPrintables) {
    for (char32_t c : {U'a', U'Z', U'Ж', U'ё', U'é', U'ß', U'Ω', U'א', U'ب'}) {
        EXPECT_TRUE(isLetter(c)) << static_cast<unsigned>(c);
    }
    for (char32_t c : {U'0', U' ', U'_', U'.', U'×', U'÷', U'№', U'«', char32_t{0x7F}}) {
        EXPECT_FALSE(isLetter(c)) << static_cast<unsigned>(c);
    }
    for (char32_t c : {U' ', U'~', U'_', U'№', U'Ж', U'€', char32_t{0xA0}, char32_t{0x1F600}}) {
        EXPECT_TRUE(isPrintable(c)) << static_cast<unsigned>(c);
    }
    for (char32_t c : {char32_t{0}, U'\t', U'\n', U'\r', char32_t{0x1B}, char32_t{0x7F},
                       char32_t{0x85}, char32_t{0xD800}, char32_t{0xDFFF}, char32_t{0x2028},
                       char32_t{0x110000}, char32_t{0xFFFFFFFF}}) {
        EXPECT_FALSE(isPrintable(c)) << static_cast<unsigned>(c);
    }
}

TEST(Characters, Utf8RoundTripsEveryPlane) {
    const std::u32string text = U"A\u00e9\u0416\u20ac\U0001F600_";
    EXPECT_EQ(toUtf8(text), "A\xC3\xA9\xD0\x96\xE2\x82\xAC\xF0\x9F\x98\x80_");
    EXPECT_EQ(fromUtf8(toUtf8(text)), text);
}

TEST(Characters, MalformedUtf8BecomesReplacementCharacters) {
    struct Case {
        std::string bytes;
        std::u32string expected;
    };
    const Case cases[] = {
        {"\xFF", U"\uFFFD"},
        {"a\x80z", U"a\uFFFDz"},
        {"\xD0", U"\uFFFD"},               // truncated at the end
        {"\xD0z", U"\uFFFDz"},             // truncated before an ASCII character
        {"\xC0\xAF", U"\uFFFD\uFFFD"},     // overlong lead byte
        {"\xE0\x80\xAF", U"\uFFFD"},       // overlong three-byte form
        {"\xED\xA0\x80", U"\uFFFD"},       // a surrogate
        {"\xF4\x90\x80\x80", U"\uFFFD"},   // above U+10FFFF
        {std::string("\0x", 2), U"\0x"s},  // NUL is a character like any other
    };
    for (const Case& c : cases)
        EXPECT_EQ(fromUtf8(c.bytes), c.expected) << c.bytes;
    EXPECT_EQ(toUtf8(U"\xD800"), "\xEF\xBF\xBD");
}

}  // namespace
}  // namespace kem::fields
