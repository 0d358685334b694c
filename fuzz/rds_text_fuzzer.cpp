// The text StrOutRDS puts on air and the code page conversions under it, on any bytes: the RDS
// text stays within 64 bytes of the basic character set, conversions with the code pages a
// locale can give never throw and round-trip what they can hold, and the code page chosen for
// any language and code set is one the conversions accept.
//
// Input:
//   selector byte   below 0xF0: the code page (byte % 12 in kCodePages), the rest is text;
//                   from 0xF0: the rest is a language, a zero byte, and a locale's code set
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>

#include "codepage.h"
#include "fuzz_input.h"
#include "rds_charset.h"

namespace {

using kem::fuzz::fail;
using kem::fuzz::FuzzInput;
using kem::fuzz::printable;
namespace codepage = kem::codepage;
namespace rds = kem::rds;

// The Windows ANSI code pages of the single-byte languages and the Cyrillic code sets of Unix
// locales.
constexpr std::array<const char*, 12> kCodePages{
    "CP1250", "CP1251", "CP1252", "CP1253", "CP1254", "CP1255",
    "CP1256", "CP1257", "CP1258", "CP874",  "KOI8-R", "ISO-8859-5",
};
// What codePageFor answers when it doesn't take the code set itself.
constexpr std::array<std::string_view, 10> kWindowsCodePages{
    "CP1250", "CP1251", "CP1252", "CP1253", "CP1254",
    "CP1255", "CP1256", "CP1257", "CP1258", "CP874",
};
constexpr std::uint8_t kLocaleSelector = 0xF0;
constexpr char32_t kReplacement = 0xFFFD;
constexpr std::size_t kMaxLanguage = 16;
constexpr std::size_t kMaxCodeset = 40;

// Hebrew and Vietnamese put a base letter and a combining mark together into one character when
// decoding, so their bytes do not come back one for one.
bool composes(const std::string& codePage) {
    return codePage == "CP1255" || codePage == "CP1258";
}

bool isScalarValue(char32_t c) {
    return c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF);
}

std::string hexCodePoint(char32_t c) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "U+%04X", static_cast<unsigned>(c));
    return buffer;
}

void checkScalarValues(std::u32string_view text, const char* what) {
    for (const char32_t c : text) {
        if (!isScalarValue(c))
            fail(std::string(what) + " gave " + hexCodePoint(c));
    }
}

// The RDS text of `text`: at most 64 bytes, each a character of the basic set, and no shorter
// than the RDS text of `text` without its last character.
void checkRdsText(const std::string& codes, std::u32string_view text) {
    if (codes.size() > rds::kMaxRdsTextBytes)
        fail("RDS text of " + std::to_string(codes.size()) + " bytes: " + printable(codes));
    for (const char code : codes) {
        const auto byte = static_cast<std::uint8_t>(code);
        const char32_t c = rds::rdsCharToUnicode(byte);
        if (c == kReplacement || rds::rdsCodeOf(c) != byte)
            fail("RDS text holds code " + std::to_string(byte) + ": " + printable(codes));
    }
    if (text.empty()) {
        if (!codes.empty())
            fail("RDS text of no text: " + printable(codes));
        return;
    }
    const std::string shorter = rds::toRdsCharset(text.substr(0, text.size() - 1));
    if (shorter.size() > codes.size())
        fail("more text gave a shorter RDS text: " + printable(shorter) + " then " +
             printable(codes));
    // Characters of the set take their own codes.
    const bool allInSet =
        std::ranges::all_of(text, [](char32_t c) { return rds::rdsCodeOf(c).has_value(); });
    if (allInSet) {
        std::string expected;
        for (const char32_t c : text.substr(0, rds::kMaxRdsTextBytes))
            expected.push_back(static_cast<char>(*rds::rdsCodeOf(c)));
        if (codes != expected)
            fail("characters of the set changed: " + printable(codes));
    }
}

void checkCodePage(std::string_view bytes, const std::string& codePage) {
    checkRdsText(rds::toRdsCharset(bytes, codePage), codepage::codePageToUnicode(bytes, codePage));

    const std::u32string text = codepage::codePageToUnicode(bytes, codePage);
    checkScalarValues(text, codePage.c_str());
    if (composes(codePage) ? text.size() > bytes.size() : text.size() != bytes.size())
        fail(codePage + " gave " + std::to_string(text.size()) + " characters for " +
             std::to_string(bytes.size()) + " bytes");
    const std::string utf8 = codepage::codePageToUtf8(bytes, codePage);
    if (codepage::utf8ToUnicode(utf8) != text || codepage::unicodeToUtf8(text) != utf8)
        fail(codePage + " to UTF-8 and to code points disagree");

    // Bytes the code page defines come back from their characters.
    if (!composes(codePage) && text.find(kReplacement) == std::u32string::npos) {
        const std::string back = codepage::utf8ToCodePage(utf8, codePage);
        if (back != bytes)
            fail(codePage + " round trip gave " + printable(back));
    }
}

// `bytes` taken as UTF-8 typed by a user, then as raw code points.
void checkUnicode(std::string_view bytes, const std::string& codePage) {
    const std::u32string text = codepage::utf8ToUnicode(bytes);
    checkScalarValues(text, "utf8ToUnicode");
    if (text.size() > bytes.size())
        fail("utf8ToUnicode gave more characters than bytes");
    // Well-formed UTF-8 is exactly what encodes back to itself.
    if (codepage::isUtf8(bytes) != (codepage::unicodeToUtf8(text) == bytes))
        fail("isUtf8(" + printable(bytes) + ") is wrong");
    checkRdsText(rds::toRdsCharset(text), text);

    // Conversion to the code page writes only bytes the code page defines.
    const std::string ansi = codepage::utf8ToCodePage(bytes, codePage);
    if (codepage::codePageToUnicode(ansi, codePage).find(kReplacement) != std::u32string::npos)
        fail("utf8ToCodePage wrote a byte " + codePage + " leaves undefined: " + printable(ansi));

    std::u32string raw(bytes.size() / sizeof(char32_t), U'\0');
    std::memcpy(raw.data(), bytes.data(), raw.size() * sizeof(char32_t));
    std::u32string expected = raw;
    for (char32_t& c : expected) {
        if (!isScalarValue(c))
            c = kReplacement;
    }
    if (codepage::utf8ToUnicode(codepage::unicodeToUtf8(raw)) != expected)
        fail("code points do not come back from UTF-8");
    checkRdsText(rds::toRdsCharset(raw), raw);
}

// Any language and code set: the answer is the code set itself, single-byte, or a Windows code
// page, and the conversions accept it.
void checkLocale(FuzzInput& in) {
    const std::string_view rest = in.rest();
    const std::string_view language = rest.substr(0, std::min(rest.find('\0'), kMaxLanguage));
    const std::string_view afterLanguage = rest.substr(std::min(rest.size(), language.size() + 1));
    const std::string_view codeset =
        afterLanguage.substr(0, std::min(afterLanguage.find('\0'), kMaxCodeset));

    const std::string codePage = codepage::codePageFor(language, codeset);
    const bool windows = std::ranges::find(kWindowsCodePages, codePage) != kWindowsCodePages.end();
    if (!windows && codePage != codeset)
        fail("codePageFor(" + printable(language) + ", " + printable(codeset) + ") gave " +
             printable(codePage));
    try {
        std::string everyByte(256, '\0');
        for (std::size_t value = 0; value < everyByte.size(); ++value)
            everyByte[value] = static_cast<char>(value);
        if (codepage::codePageToUnicode(everyByte, codePage).size() > everyByte.size())
            fail(printable(codePage) + " gave more characters than bytes");
        (void)codepage::utf8ToCodePage("Ab\xC3\xA9\xD0\x96", codePage);
        // A code set taken as it is must give each byte a character of its own.
        for (std::size_t value = 0; !windows && value < everyByte.size(); ++value) {
            if (codepage::codePageToUnicode(everyByte.substr(value, 1), codePage).size() != 1)
                fail(printable(codePage) + " is not single-byte at byte " + std::to_string(value));
        }
    } catch (const std::invalid_argument& error) {
        fail(printable(codePage) + " from codePageFor: " + error.what());
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzInput in(data, size);
    const std::uint8_t selector = in.byte();
    if (selector >= kLocaleSelector) {
        checkLocale(in);
        return 0;
    }
    const std::string codePage = kCodePages[selector % kCodePages.size()];
    const std::string_view bytes = in.rest();
    try {
        checkCodePage(bytes, codePage);
        checkUnicode(bytes, codePage);
    } catch (const std::exception& error) {
        fail(codePage + " threw: " + error.what());
    }
    return 0;
}
