// The RDS basic character set (IEC 62106, code table E.1; EN 50067 Annex E,
// figure E.1): the bytes an encoder puts on air for RadioText.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "rds.h"

namespace kem::rds {

// RadioText holds 64 characters (IEC 62106 group type 2A).
inline constexpr std::size_t kMaxRdsTextBytes = protocol::kMaxTextLength;

// The code of `c` in the basic character set, if the set holds it.
[[nodiscard]] std::optional<std::uint8_t> rdsCodeOf(char32_t c);

// The character of a basic-set code. Control codes (0x00..0x1F) and the
// unassigned 0x7F and 0xFF give U+FFFD.
[[nodiscard]] char32_t rdsCharToUnicode(std::uint8_t code);

// Text in the basic character set, at most kMaxRdsTextBytes bytes.
// Characters the set holds take their codes (note '$' is 0xAB, 0x24 is '¤');
// Cyrillic is transliterated to Latin by ICAO Doc 9303 (Ж -> ZH, Щ -> SHCH,
// Ю -> IU, Ь dropped ...), a capital giving "Zh" before a small letter and
// "ZH" among capitals; other characters become their nearest basic-set
// character (typographic quotes and dashes, no-break space, "..." for the
// ellipsis, an accented letter the set lacks its base letter); the rest, and
// control characters, become a space. The text is cut before the first
// character whose whole replacement no longer fits, so a transliterated
// letter is never split ("SH" of Щ would read as Ш).
[[nodiscard]] std::string toRdsCharset(std::u32string_view text);

// The same for text in a code page (an iconv name such as "CP1251"); bytes the
// code page leaves undefined become spaces. Throws std::invalid_argument for a
// code page iconv does not know.
[[nodiscard]] std::string toRdsCharset(std::string_view ansiText, const std::string& codePage);

// Text in the basic character set (what an encoder holds) in a code page, one byte a
// character, so that a text cut at a character count is cut at the same characters: a
// character the code page lacks becomes its nearest one where that is a single character
// ("é" as 'e' in CP1251), otherwise '?' ("ß", "½" there, which would take two or more);
// control codes, 0x7F and 0xFF become spaces. Throws std::invalid_argument for a code page the
// system does not know.
inline constexpr char kNoEquivalent = '?';
[[nodiscard]] std::string fromRdsCharset(std::string_view rdsText, const std::string& codePage);

}  // namespace kem::rds
