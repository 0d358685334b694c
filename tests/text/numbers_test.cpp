// How a 16-bit code is written, and the spaces at a text's ends.
#include "numbers.h"

#include <gtest/gtest.h>

#include "spaces.h"

namespace kem::text {
namespace {

TEST(FourHexDigits, WritesEveryDigitUpperCase) {
    const std::pair<std::uint16_t, const char*> cases[] = {
        {0x0000, "0000"}, {0x0A0B, "0A0B"}, {0xC201, "C201"}, {0xFFFF, "FFFF"}};
    for (const auto& [value, text] : cases)
        EXPECT_EQ(fourHexDigits(value), text) << value;
}

TEST(EndSpaces, OnlySpacesAtTheEndsGo) {
    struct Case {
        const char* text;
        const char* withoutEnds;
        const char* withoutTrailing;
    };
    const Case cases[] = {
        {"KEM FM  ", "KEM FM", "KEM FM"},
        {"  KEM FM ", "KEM FM", "  KEM FM"},
        {"    ", "", ""},
        {"", "", ""},
        // A tab is no space here: an encoder pads with spaces.
        {"\tA\t", "\tA\t", "\tA\t"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(withoutEndSpaces(c.text), c.withoutEnds) << '"' << c.text << '"';
        EXPECT_EQ(withoutTrailingSpaces(c.text), c.withoutTrailing) << '"' << c.text << '"';
    }
}

}  // namespace
}  // namespace kem::text
