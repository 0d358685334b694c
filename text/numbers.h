// Numbers in text: how every whole number is read, in the window's fields and in the settings
// file, how a hexadecimal digit is read, and how a 16-bit code (a PI) is written.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kem::text {

// A text is a whole number when, after any leading spaces (U+0020 only, not tabs), it holds an
// optional '+' or '-' and then one or more digits '0' to '9', with nothing after the last digit.
// Empty text, a trailing space, any other character, or a value outside the 32-bit range give
// no number.
[[nodiscard]] std::optional<std::int32_t> readWholeNumber(std::string_view text);
[[nodiscard]] std::optional<std::int32_t> readWholeNumber(std::u32string_view text);

// The value of '0'-'9', 'a'-'f' or 'A'-'F'; -1 for any other character.
[[nodiscard]] constexpr int hexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Four upper-case hexadecimal digits, as a PI is written: 0xC201 gives "C201".
[[nodiscard]] std::string fourHexDigits(std::uint16_t value);

}  // namespace kem::text
