// What codepage.cpp, the rules every system shares, and each system's code page file give each
// other; included by them alone.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kem::codepage::detail {

// Whether `codeset` gives each byte a character of its own and has characters above 0x7F. A
// multi-byte set could be cut in the middle of a character; a 7-bit set such as ASCII carries
// none of the upper half. False for a name the system does not know. Each system's file.
[[nodiscard]] bool isSingleByteWithUpperHalf(std::string_view codeset);

// Length of the well-formed UTF-8 sequence that `text` starts with, 0 if it does not start with
// one (RFC 3629: no overlong forms, surrogates or values above U+10FFFF).
[[nodiscard]] std::size_t utf8SequenceLength(std::string_view text);

// Appends `c`, a value below 0x110000, as UTF-8.
void appendUtf8(std::string& out, char32_t c);

// `text` with A-Z made lower case, nothing else.
[[nodiscard]] std::string lowerAscii(std::string_view text);

}  // namespace kem::codepage::detail
