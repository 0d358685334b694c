#include "incoming_text.h"

#include <array>

#include "characters.h"
#include "codepage.h"
#include "letter_case.h"

namespace kem::encoder {
namespace {

struct EncodingName {
    std::u32string_view name;
    TextEncoding encoding;
};
constexpr std::array kUnicodeNames{
    EncodingName{U"utf-8", TextEncoding::Utf8},
    EncodingName{U"utf8", TextEncoding::Utf8},
    EncodingName{U"utf-16le", TextEncoding::Utf16Le},
    EncodingName{U"utf16le", TextEncoding::Utf16Le},
    EncodingName{U"utf-16be", TextEncoding::Utf16Be},
    EncodingName{U"utf16be", TextEncoding::Utf16Be},
};

codepage::ByteOrder byteOrder(TextEncoding encoding) {
    return encoding == TextEncoding::Utf16Be ? codepage::ByteOrder::BigEndian
                                             : codepage::ByteOrder::LittleEndian;
}

// A text in a single-byte code page or in UTF-8 has no zero bytes; UTF-16 has one in the high
// half of every Latin character, digit, space and line end. Zeros on both sides, or too few of
// them, are a binary file's.
std::optional<TextEncoding> utf16ByZeros(std::string_view bytes) {
    std::size_t even = 0;
    std::size_t odd = 0;
    for (std::size_t at = 0; at < bytes.size(); ++at)
        if (bytes[at] == '\0')
            ++(at % 2 == 0 ? even : odd);
    const std::size_t units = bytes.size() / 2;
    const auto enough = [units](std::size_t zeros) { return zeros > 0 && zeros * 16 >= units; };
    if (even == 0 && enough(odd))
        return TextEncoding::Utf16Le;
    if (odd == 0 && enough(even))
        return TextEncoding::Utf16Be;
    return std::nullopt;
}

// The encoding of `bytes` as a whole, and the bytes after a byte-order mark; no encoding when it
// is decided line by line (UTF-8 or the code page).
struct Found {
    std::optional<TextEncoding> encoding;
    std::string_view rest;
};

Found found(std::string_view bytes, const TextReading& reading) {
    const std::optional<ByteOrderMark> mark = byteOrderMark(bytes);
    if (reading.forced) {
        if (mark && mark->encoding == *reading.forced)
            bytes.remove_prefix(mark->length);
        return {reading.forced, bytes};
    }
    if (mark)
        return {mark->encoding, bytes.substr(mark->length)};
    return {utf16ByZeros(bytes), bytes};
}

// A code-page text almost never forms a UTF-8 sequence of two or more bytes, while a UTF-8 title
// with one broken byte, or cut in the middle of its last character, has many.
bool readsAsUtf8(std::string_view line) {
    if (codepage::isUtf8(line))
        return true;
    std::size_t stray = 0;
    std::size_t wide = 0;
    for (const char32_t c : codepage::utf8ToUnicode(line)) {
        if (c == 0xFFFD)
            ++stray;
        else if (c >= 0x80)
            ++wide;
    }
    return wide > stray;
}

constexpr bool isLineEnd(char32_t c) {
    return c == U'\r' || c == U'\n';
}

std::u32string firstLine(std::string_view bytes, const TextReading& reading) {
    const Found text = found(bytes, reading);
    if (text.encoding && isUtf16(*text.encoding)) {
        std::u32string decoded = codepage::utf16ToUnicode(text.rest, byteOrder(*text.encoding));
        for (std::size_t at = 0; at < decoded.size(); ++at)
            if (isLineEnd(decoded[at]))
                return decoded.substr(0, at);
        return decoded;
    }
    const std::string_view line = text.rest.substr(0, text.rest.find_first_of("\r\n"));
    const TextEncoding encoding =
        text.encoding.value_or(readsAsUtf8(line) ? TextEncoding::Utf8 : TextEncoding::CodePage);
    if (encoding == TextEncoding::Utf8)
        return codepage::utf8ToUnicode(line);
    return codepage::codePageToUnicode(line, reading.codePage);
}

constexpr bool isBlank(char32_t c) {
    return c == U' ' || c == U'\t' || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) ||
           c == 0x202F || c == 0x205F || c == 0x3000;
}

constexpr bool isControl(char32_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

// What an encoder can't show and no title holds: what an undecodable byte became, a
// byte-order mark inside the text, private use, non-characters.
bool isNoText(char32_t c) {
    return !fields::isPrintable(c) || c == 0xFFFD || c == 0xFEFF || (c >= 0xE000 && c <= 0xF8FF) ||
           c >= 0xF0000 || (c >= 0xFDD0 && c <= 0xFDEF) || (c & 0xFFFE) == 0xFFFE;
}

IncomingText judged(const std::u32string& line) {
    if (line.empty())
        return {IncomingOutcome::Empty, {}};
    std::size_t text = 0;
    std::size_t noText = 0;
    std::u32string kept;
    for (const char32_t c : line) {
        // A text line holds no control character; a binary file's first line nearly always does.
        if (c != U'\t' && isControl(c))
            return {IncomingOutcome::NotText, {}};
        if (isNoText(c) && !isBlank(c)) {
            ++noText;
            continue;
        }
        if (!isBlank(c))
            ++text;
        kept.push_back(c);
    }
    if (text == 0 && noText == 0)
        return {IncomingOutcome::Blank, {}};
    if (noText >= text)
        return {IncomingOutcome::NotText, {}};
    return {IncomingOutcome::Taken, codepage::unicodeToUtf8(kept)};
}

}  // namespace

bool isUtf16(TextEncoding encoding) {
    return encoding == TextEncoding::Utf16Le || encoding == TextEncoding::Utf16Be;
}

std::string utf16AsUtf8(std::string_view bytes, TextEncoding encoding) {
    return codepage::unicodeToUtf8(codepage::utf16ToUnicode(bytes, byteOrder(encoding)));
}

std::optional<TextReading> forcedReading(std::string_view name, std::string codePage) {
    const std::u32string folded = text::foldCase(codepage::utf8ToUnicode(name));
    for (const EncodingName& known : kUnicodeNames)
        if (folded == known.name)
            return TextReading{known.encoding, std::move(codePage)};
    if (!name.empty() && codepage::isSingleByteCodePage(name))
        return TextReading{TextEncoding::CodePage, std::string(name)};
    return std::nullopt;
}

std::optional<ByteOrderMark> byteOrderMark(std::string_view bytes) {
    if (bytes.starts_with("\xEF\xBB\xBF"))
        return ByteOrderMark{TextEncoding::Utf8, 3};
    if (bytes.starts_with("\xFF\xFE"))
        return ByteOrderMark{TextEncoding::Utf16Le, 2};
    if (bytes.starts_with("\xFE\xFF"))
        return ByteOrderMark{TextEncoding::Utf16Be, 2};
    return std::nullopt;
}

IncomingText incomingTitle(std::string_view bytes, const TextReading& reading) {
    return judged(firstLine(bytes, reading));
}

std::string decodedFirstLine(std::string_view bytes, const TextReading& reading) {
    return codepage::unicodeToUtf8(firstLine(bytes, reading));
}

bool holdsFirstLineEnd(std::string_view bytes, const TextReading& reading) {
    const Found text = found(bytes, reading);
    if (!text.encoding || !isUtf16(*text.encoding))
        return text.rest.find_first_of("\r\n") != std::string_view::npos;
    // A unit not yet whole decodes to U+FFFD, never to a line end.
    for (const char32_t c : codepage::utf16ToUnicode(text.rest, byteOrder(*text.encoding)))
        if (isLineEnd(c))
            return true;
    return false;
}

}  // namespace kem::encoder
