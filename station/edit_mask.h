// An edit mask: the text "pattern;keep-length;fill" that describes a masked field's row of
// character positions. Every field of the window is one of these texts and one MaskedField; the
// masks are data, so a new field needs a new text, not a new class.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace kem::fields {

// What a position takes. The pattern character is given for each.
enum class PositionKind : std::uint8_t {
    kRequiredDigit,   // '0'
    kOptionalDigit,   // '9'
    kDigitOrSign,     // '#': a digit, '+' or '-'; optional
    kRequiredLetter,  // 'L'
    kOptionalLetter,  // 'l'
    kRequiredAlnum,   // 'A': a letter or a digit
    kOptionalAlnum,   // 'a'
    kRequiredAny,     // 'C': any printable character, space included
    kOptionalAny,     // 'c'
    kLiteral,         // shown and never typed over
};

// Case applied to letters that the user types into a position (not to values the program writes).
enum class LetterCase : std::uint8_t { kAsTyped, kUpper, kLower };

struct MaskPosition {
    PositionKind kind = PositionKind::kLiteral;
    char32_t literal = 0;  // the character a literal shows; unused otherwise
    LetterCase letterCase = LetterCase::kAsTyped;
};

[[nodiscard]] bool isRequired(PositionKind kind);

// Whether a position of this kind may hold `c`. Literals take nothing.
[[nodiscard]] bool accepts(PositionKind kind, char32_t c);

// `c` as the user's typing leaves it in a position with this case rule.
[[nodiscard]] char32_t applyCase(LetterCase letterCase, char32_t c);

// The masks of the main window.
inline constexpr std::string_view kPIMask = ">AAAA;1; ";
inline constexpr std::string_view kPSMask = "cccccccc;1; ";
inline constexpr std::string_view kAFMask = "!999\\.9;0; ";
inline constexpr std::string_view kTimeSwitchMask = "90;1;_";
inline constexpr std::string_view kSymbNumMask = "0;1;_";
inline constexpr std::string_view kOutTextMask = "cccccccc;0;_";

class EditMask {
public:
    // Pattern characters: 0 9 # L l A a C c take input (see PositionKind); a backslash makes the
    // next character a literal; '>' upper-cases the letters typed from there on, '<' lower-cases
    // them and "<>" ends either; '!' right-aligns the field; any other character is a literal of
    // itself. The second section is the keep-length flag ("0" off, anything else on, on when
    // missing); the first character of the third is the fill character ('_' when missing).
    // Every text gives a mask; a pattern can be empty.
    explicit EditMask(std::u32string_view text);
    explicit EditMask(std::string_view utf8);

    [[nodiscard]] const std::vector<MaskPosition>& positions() const { return positions_; }
    [[nodiscard]] std::size_t size() const { return positions_.size(); }
    // Positions that take input: a keep-length field reads at this length.
    [[nodiscard]] std::size_t inputCount() const { return inputCount_; }
    [[nodiscard]] bool isLiteral(std::size_t position) const {
        return positions_[position].kind == PositionKind::kLiteral;
    }
    [[nodiscard]] bool rightAligned() const { return rightAligned_; }
    [[nodiscard]] bool keepLength() const { return keepLength_; }
    [[nodiscard]] char32_t fill() const { return fill_; }

private:
    std::vector<MaskPosition> positions_;
    std::size_t inputCount_ = 0;
    bool rightAligned_ = false;
    bool keepLength_ = true;
    char32_t fill_ = U'_';
};

}  // namespace kem::fields
