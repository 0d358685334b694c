// Character classes and case mapping for the masked fields, on Unicode code points.
//
// The fields hold the text the window shows, so a Cyrillic letter is one position. The classes
// are our own small tables rather than <cwctype>, whose answers depend on the process's locale;
// they cover the scripts of the Windows ANSI code pages (Latin, Greek, Cyrillic, Hebrew, Arabic,
// Thai), since field text ends up in one of those.
#pragma once

#include <string>
#include <string_view>

#include "codepage.h"
#include "letter_case.h"

namespace kem::fields {

// '0' to '9' only: a digit position takes no other digits.
[[nodiscard]] constexpr bool isDigit(char32_t c) {
    return c >= U'0' && c <= U'9';
}

[[nodiscard]] bool isLetter(char32_t c);

// Anything a user can type as a character: not a control character (C0, DEL, C1), not a
// surrogate, not a line or paragraph separator, and a valid code point. Space counts.
[[nodiscard]] bool isPrintable(char32_t c);

// Simple one-to-one case mapping, the table that list completion folds with.
using text::toLower;
using text::toUpper;

// UTF-8 at the edge of the engine, as the code page module converts it: every byte of a malformed
// sequence decodes to U+FFFD; code points that UTF-8 cannot carry (surrogates, above U+10FFFF)
// encode as U+FFFD.
[[nodiscard]] inline std::u32string fromUtf8(std::string_view utf8) {
    return codepage::utf8ToUnicode(utf8);
}
[[nodiscard]] inline std::string toUtf8(std::u32string_view text) {
    return codepage::unicodeToUtf8(text);
}

}  // namespace kem::fields
