// The ANSI code page: the single-byte code page in which the program and the
// encoder library exchange text, and conversions to and from it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kem::codepage {

// The code page that a locale implies, as an iconv name ("CP1251", "KOI8-R",
// "ISO-8859-5", ...). `codeset` is the locale's code set (nl_langinfo(CODESET)),
// `language` its language code ("ru", "pl", ...; empty for the C locale).
// A single-byte code set other than ASCII is taken as it is; for UTF-8, other
// multi-byte sets and ASCII the Windows ANSI code page of the language is used
// (1252 when the language has none of its own). A locale that names no
// language (C, POSIX, C.UTF-8: language empty, "C" or "POSIX") gets 1251, the
// code page of the program's own language, Russian.
[[nodiscard]] std::string codePageFor(std::string_view language, std::string_view codeset);

// The ANSI code page of this process, fixed at its first call. On Linux from
// the environment's locale (LC_ALL, LC_CTYPE, LANG), without changing the
// process's own locale; a locale that is not installed gives CP1252, as the
// Western fallback for a language the machine can't serve. On Windows the
// system's (GetACP: 1251 on a Russian Windows); a multi-byte one (UTF-8, 932)
// gives the Windows code page of the user's language, as codePageFor().
[[nodiscard]] const std::string& ansiCodePage();

// The conversions below throw std::invalid_argument for a code page that the
// system does not know (iconv on Linux; on Windows single-byte code pages and
// UTF-8 only).

// UTF-8 to the code page: characters it lacks become their nearest equivalent
// (on Linux iconv //TRANSLIT with the C.UTF-8 tables, whatever the caller's
// locale, which may give several characters: "€" as "EUR"; on Windows the
// system's best fit, one byte: "«" as '<') or '?'. Each byte of malformed
// UTF-8 becomes '?'.
[[nodiscard]] std::string utf8ToCodePage(std::string_view utf8, const std::string& codePage);

// The code page to UTF-8: bytes it leaves undefined become U+FFFD.
[[nodiscard]] std::string codePageToUtf8(std::string_view bytes, const std::string& codePage);

// The code page to Unicode code points: bytes it leaves undefined become U+FFFD.
[[nodiscard]] std::u32string codePageToUnicode(std::string_view bytes, const std::string& codePage);

// Unicode code points to UTF-8; code points UTF-8 can't carry (surrogates, beyond U+10FFFF)
// become U+FFFD.
[[nodiscard]] std::string unicodeToUtf8(std::u32string_view text);

// UTF-8 to code points; every byte of an invalid sequence becomes U+FFFD.
[[nodiscard]] std::u32string utf8ToUnicode(std::string_view utf8);

// Whether `text` is well-formed UTF-8 (RFC 3629: no overlong forms, surrogates or values above
// U+10FFFF), the text that utf8ToUnicode() takes without a replacement.
[[nodiscard]] bool isUtf8(std::string_view text);

// Whether `name` is a single-byte code page with characters above 0x7F that the system converts
// ("CP1251", "windows-1251", "KOI8-R"); false for UTF-8, UTF-16, ASCII and unknown names.
[[nodiscard]] bool isSingleByteCodePage(std::string_view name);

enum class ByteOrder : std::uint8_t { LittleEndian, BigEndian };

// UTF-16 in `order` to code points; an unpaired surrogate and an odd last byte become U+FFFD.
[[nodiscard]] std::u32string utf16ToUnicode(std::string_view bytes, ByteOrder order);

// Code points to the code page, as utf8ToCodePage().
[[nodiscard]] inline std::string unicodeToCodePage(std::u32string_view text,
                                                   const std::string& codePage) {
    return utf8ToCodePage(unicodeToUtf8(text), codePage);
}

// Code points to the code page as unicodeToCodePage(), except that a character the code page
// has no equivalent for at all (a music note, an emoji, a pictograph: nothing an encoder could
// send either), which the conversion would make '?' or, by a nearest-equivalent table, some
// letter, is left out, the spaces around it closed up to one (text::withoutCharacters). A '?'
// of the text stays a '?'.
struct CodePageText {
    std::string bytes;
    std::u32string omitted;  // the characters left out, in the text's order
};
[[nodiscard]] CodePageText unicodeToCodePageOmitting(std::u32string_view text,
                                                     const std::string& codePage);

// Shorthands for the process's ANSI code page.
[[nodiscard]] inline std::string toAnsi(std::string_view utf8) {
    return utf8ToCodePage(utf8, ansiCodePage());
}
[[nodiscard]] inline std::string fromAnsi(std::string_view ansi) {
    return codePageToUtf8(ansi, ansiCodePage());
}

}  // namespace kem::codepage
