// Text that comes from outside the program: a title file as a playout system writes it, standard
// input, a value of a playout system's line. Which encoding it is in, what its first line is, and
// whether that line is a title at all, decided once here for every front end and system.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kem::encoder {

enum class TextEncoding : std::uint8_t { Utf8, Utf16Le, Utf16Be, CodePage };

struct TextReading {
    // The encoding given by the user (kem-rds-ctl --encoding). None: a byte-order mark names it;
    // without one, bytes whose zeros all fall on one side of each two-byte unit (at least one
    // unit in 16) are UTF-16 in that order; else a line that is well-formed UTF-8, or one whose
    // UTF-8 characters outnumber its stray bytes (a UTF-8 title with one broken byte, or cut in
    // the middle of its last character), is UTF-8; anything else is in `codePage`.
    std::optional<TextEncoding> forced;
    // The code page of a text that is in none of the Unicode encodings: the settings' code page,
    // or the one the user named.
    std::string codePage;
};

// The reading that the encoding `name` forces: "utf-8", "utf-16le", "utf-16be" (in any case,
// the hyphen left out or not), or a single-byte code page the system converts ("windows-1251",
// "cp1251", "koi8-r"); `codePage` is the settings' one, kept for the Unicode encodings. None for
// any other name.
[[nodiscard]] std::optional<TextReading> forcedReading(std::string_view name, std::string codePage);

// Whether `encoding` is UTF-16, in either byte order.
[[nodiscard]] bool isUtf16(TextEncoding encoding);
// `bytes` in `encoding`, one of the UTF-16 ones, as UTF-8; a unit without its partner, and a last
// byte of half a unit, become U+FFFD.
[[nodiscard]] std::string utf16AsUtf8(std::string_view bytes, TextEncoding encoding);

struct ByteOrderMark {
    TextEncoding encoding = TextEncoding::Utf8;
    std::size_t length = 0;
};
// The byte-order mark that `bytes` starts with (UTF-8, UTF-16LE or UTF-16BE); none without one.
[[nodiscard]] std::optional<ByteOrderMark> byteOrderMark(std::string_view bytes);

enum class IncomingOutcome : std::uint8_t {
    Taken,
    Empty,    // nothing before the line's end
    Blank,    // spaces and tabs only
    NotText,  // a control character, or no more letters, digits and punctuation than characters
              // that are no text (U+FFFD for a byte that means nothing, private use,
              // non-characters): a binary file, or one caught half-written
};

struct IncomingText {
    IncomingOutcome outcome = IncomingOutcome::Empty;
    // Taken: the line in UTF-8, without the characters that are no text.
    std::string utf8;

    [[nodiscard]] bool taken() const { return outcome == IncomingOutcome::Taken; }
};

// The first line of `bytes` as a title. A byte-order mark is taken off; the line ends at the
// first CR, LF or CR LF, found after decoding, so that a UTF-16 text's line ends are its own.
[[nodiscard]] IncomingText incomingTitle(std::string_view bytes, const TextReading& reading);

// That first line decoded, in UTF-8, not judged: for showing what came.
[[nodiscard]] std::string decodedFirstLine(std::string_view bytes, const TextReading& reading);

// Whether `bytes`, the start of a text, already hold the end of its first line (as
// incomingTitle() finds it): a reader of a stream that stays open stops there.
[[nodiscard]] bool holdsFirstLineEnd(std::string_view bytes, const TextReading& reading);

}  // namespace kem::encoder
