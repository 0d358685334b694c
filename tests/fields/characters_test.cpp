/*
 * Samples both sides of isLetter and isPrintable: letters of five scripts against digits and
 * signs, and visible characters and spaces against controls, surrogates, a line separator and
 * values beyond Unicode.
 */
#include "characters.h"

#include <gtest/gtest.h>

namespace kem::fields {
namespace {

TEST(Characters, LettersAndPrintables) {
    for (char32_t c : {U'a', U'Z', U'Ж', U'ё', U'é', U'ß', U'Ω', U'א', U'ب'}) {
        EXPECT_TRUE(isLetter(c)) << static_cast<unsigned>(c);
    }
    // × and ÷ sit among the Latin-1 letters, so a plain range test would let them through.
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

}  // namespace
}  // namespace kem::fields
