// The code page rules every system shares: which code page a locale implies, and UTF-8.
#include "codepage.h"

#include <array>
#include <cstdint>

#include "codepage_system.h"
#include "spaces.h"

namespace kem::codepage {
namespace {

constexpr std::string_view kWesternCodePage = "CP1252";
// The program's own language is Russian: a locale that names no language (C, POSIX, C.UTF-8)
// gets its code page, so that Cyrillic survives.
constexpr std::string_view kProgramCodePage = "CP1251";

// The ANSI code page Windows gives each language (the ACP of its locales).
// Only single-byte pages: Windows' multi-byte ones (932, 936, 949, 950) could
// be cut in the middle of a character.
struct LanguageCodePage {
    std::string_view language;
    std::string_view codePage;
};
constexpr std::array kWindowsCodePages{
    LanguageCodePage{"ru", "CP1251"}, LanguageCodePage{"uk", "CP1251"},
    LanguageCodePage{"be", "CP1251"}, LanguageCodePage{"bg", "CP1251"},
    LanguageCodePage{"sr", "CP1251"}, LanguageCodePage{"mk", "CP1251"},
    LanguageCodePage{"kk", "CP1251"}, LanguageCodePage{"ky", "CP1251"},
    LanguageCodePage{"tt", "CP1251"}, LanguageCodePage{"mn", "CP1251"},
    LanguageCodePage{"ba", "CP1251"}, LanguageCodePage{"tg", "CP1251"},
    LanguageCodePage{"pl", "CP1250"}, LanguageCodePage{"cs", "CP1250"},
    LanguageCodePage{"sk", "CP1250"}, LanguageCodePage{"hu", "CP1250"},
    LanguageCodePage{"sl", "CP1250"}, LanguageCodePage{"hr", "CP1250"},
    LanguageCodePage{"ro", "CP1250"}, LanguageCodePage{"bs", "CP1250"},
    LanguageCodePage{"sq", "CP1250"}, LanguageCodePage{"el", "CP1253"},
    LanguageCodePage{"tr", "CP1254"}, LanguageCodePage{"az", "CP1254"},
    LanguageCodePage{"uz", "CP1254"}, LanguageCodePage{"he", "CP1255"},
    LanguageCodePage{"ar", "CP1256"}, LanguageCodePage{"fa", "CP1256"},
    LanguageCodePage{"ur", "CP1256"}, LanguageCodePage{"lt", "CP1257"},
    LanguageCodePage{"lv", "CP1257"}, LanguageCodePage{"et", "CP1257"},
    LanguageCodePage{"vi", "CP1258"}, LanguageCodePage{"th", "CP874"},
};

}  // namespace

namespace detail {

// Length of the well-formed UTF-8 sequence that `text` starts with, 0 if it
// does not start with one (RFC 3629: no overlong forms, surrogates or values
// above U+10FFFF).
std::size_t utf8SequenceLength(std::string_view text) {
    if (text.empty())
        return 0;
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
    const std::uint8_t lead = byte(0);
    std::size_t length = 0;
    std::uint8_t low = 0x80;
    std::uint8_t high = 0xBF;
    if (lead < 0x80)
        return 1;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0)
            low = 0xA0;
        if (lead == 0xED)
            high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            low = 0x90;
        if (lead == 0xF4)
            high = 0x8F;
    } else {
        return 0;
    }
    if (text.size() < length)
        return 0;
    if (byte(1) < low || byte(1) > high)
        return 0;
    for (std::size_t i = 2; i < length; ++i)
        if (byte(i) < 0x80 || byte(i) > 0xBF)
            return 0;
    return length;
}

void appendUtf8(std::string& out, char32_t c) {
    const auto put = [&](std::uint32_t value) { out.push_back(static_cast<char>(value)); };
    const auto u = static_cast<std::uint32_t>(c);
    if (u < 0x80) {
        put(u);
    } else if (u < 0x800) {
        put(0xC0 | (u >> 6));
        put(0x80 | (u & 0x3F));
    } else if (u < 0x10000) {
        put(0xE0 | (u >> 12));
        put(0x80 | ((u >> 6) & 0x3F));
        put(0x80 | (u & 0x3F));
    } else {
        put(0xF0 | (u >> 18));
        put(0x80 | ((u >> 12) & 0x3F));
        put(0x80 | ((u >> 6) & 0x3F));
        put(0x80 | (u & 0x3F));
    }
}

std::string lowerAscii(std::string_view text) {
    std::string lower(text);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return lower;
}

}  // namespace detail

std::string codePageFor(std::string_view language, std::string_view codeset) {
    if (detail::isSingleByteWithUpperHalf(codeset))
        return std::string(codeset);
    const std::string lower = detail::lowerAscii(language);
    if (lower.empty() || lower == "c" || lower == "posix")
        return std::string(kProgramCodePage);
    for (const LanguageCodePage& entry : kWindowsCodePages)
        if (entry.language == lower)
            return std::string(entry.codePage);
    return std::string(kWesternCodePage);
}

std::string unicodeToUtf8(std::u32string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char32_t c : text) {
        if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF)
            c = 0xFFFD;
        detail::appendUtf8(out, c);
    }
    return out;
}

bool isUtf8(std::string_view text) {
    while (!text.empty()) {
        const std::size_t length = detail::utf8SequenceLength(text);
        if (length == 0)
            return false;
        text.remove_prefix(length);
    }
    return true;
}

bool isSingleByteCodePage(std::string_view name) {
    return detail::isSingleByteWithUpperHalf(name);
}

std::u32string utf16ToUnicode(std::string_view bytes, ByteOrder order) {
    const auto unit = [&](std::size_t at) {
        const auto first = static_cast<std::uint8_t>(bytes[at]);
        const auto second = static_cast<std::uint8_t>(bytes[at + 1]);
        return static_cast<char32_t>(order == ByteOrder::LittleEndian ? first | (second << 8)
                                                                      : (first << 8) | second);
    };
    const auto isHigh = [](char32_t c) { return c >= 0xD800 && c <= 0xDBFF; };
    const auto isLow = [](char32_t c) { return c >= 0xDC00 && c <= 0xDFFF; };
    std::u32string out;
    out.reserve(bytes.size() / 2 + 1);
    std::size_t at = 0;
    for (; at + 1 < bytes.size(); at += 2) {
        const char32_t c = unit(at);
        if (isHigh(c) && at + 3 < bytes.size() && isLow(unit(at + 2))) {
            out.push_back(0x10000 + ((c - 0xD800) << 10) + (unit(at + 2) - 0xDC00));
            at += 2;
        } else {
            out.push_back(isHigh(c) || isLow(c) ? char32_t{0xFFFD} : c);
        }
    }
    if (at < bytes.size())
        out.push_back(0xFFFD);
    return out;
}

std::u32string utf8ToUnicode(std::string_view utf8) {
    std::u32string out;
    out.reserve(utf8.size());
    while (!utf8.empty()) {
        const std::size_t length = detail::utf8SequenceLength(utf8);
        if (length == 0) {
            out.push_back(0xFFFD);
            utf8.remove_prefix(1);
            continue;
        }
        const auto byte = [&](std::size_t i) {
            return static_cast<std::uint32_t>(static_cast<unsigned char>(utf8[i]));
        };
        std::uint32_t c = length == 1   ? byte(0)
                          : length == 2 ? byte(0) & 0x1F
                          : length == 3 ? byte(0) & 0x0F
                                        : byte(0) & 0x07;
        for (std::size_t i = 1; i < length; ++i)
            c = (c << 6) | (byte(i) & 0x3F);
        out.push_back(static_cast<char32_t>(c));
        utf8.remove_prefix(length);
    }
    return out;
}

namespace {

// Pictographs and signs that no letter stands for, though a system's nearest-equivalent table
// may give one (Windows' best fit makes the music note ♪ a 'd'): arrows, mathematical and
// technical signs, box drawing, shapes, symbols and dingbats, emoji and their joiner and
// variation selectors, private use.
bool isPictograph(char32_t c) {
    return (c >= 0x2190 && c <= 0x2BFF) || (c >= 0x1F000 && c <= 0x1FBFF) ||
           (c >= 0xE000 && c <= 0xF8FF) || (c >= 0xFE00 && c <= 0xFE0F) || c == 0x200D;
}

}  // namespace

CodePageText unicodeToCodePageOmitting(std::u32string_view text, const std::string& codePage) {
    const std::string questionMark(1, '?');
    CodePageText result;
    std::u32string withEquivalent;
    for (const char32_t c : text) {
        // ASCII is in every code page; each other character is asked about once.
        if (c < 0x80 || withEquivalent.find(c) != std::u32string::npos ||
            result.omitted.find(c) != std::u32string::npos)
            continue;
        const std::string converted = unicodeToCodePage(std::u32string(1, c), codePage);
        const bool noEquivalent =
            converted == questionMark ||
            (isPictograph(c) && codePageToUnicode(converted, codePage) != std::u32string(1, c));
        if (noEquivalent)
            result.omitted.push_back(c);
        else
            withEquivalent.push_back(c);
    }
    const std::u32string noEquivalent = result.omitted;
    const auto leftOut = [&](char32_t c) { return noEquivalent.find(c) != std::u32string::npos; };
    result.bytes = unicodeToCodePage(text::withoutCharacters(text, leftOut), codePage);
    result.omitted.clear();
    for (const char32_t c : text) {
        if (leftOut(c))
            result.omitted.push_back(c);
    }
    return result;
}

}  // namespace kem::codepage
