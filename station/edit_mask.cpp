#include "edit_mask.h"

#include "characters.h"

namespace kem::fields {
namespace {

constexpr char32_t kSectionSeparator = U';';
constexpr char32_t kEscape = U'\\';
constexpr char32_t kDefaultFill = U'_';

struct KindChar {
    char32_t patternChar;
    PositionKind kind;
};

constexpr KindChar kKindChars[] = {
    {U'0', PositionKind::kRequiredDigit},  {U'9', PositionKind::kOptionalDigit},
    {U'#', PositionKind::kDigitOrSign},    {U'L', PositionKind::kRequiredLetter},
    {U'l', PositionKind::kOptionalLetter}, {U'A', PositionKind::kRequiredAlnum},
    {U'a', PositionKind::kOptionalAlnum},  {U'C', PositionKind::kRequiredAny},
    {U'c', PositionKind::kOptionalAny},
};

bool kindFor(char32_t patternChar, PositionKind& kind) {
    for (const KindChar& k : kKindChars) {
        if (k.patternChar == patternChar) {
            kind = k.kind;
            return true;
        }
    }
    return false;
}

// The end of the pattern section: the first separator that no backslash escapes.
std::size_t patternEnd(std::u32string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == kEscape) {
            ++i;
        } else if (text[i] == kSectionSeparator) {
            return i;
        }
    }
    return text.size();
}

}  // namespace

bool isRequired(PositionKind kind) {
    switch (kind) {
        case PositionKind::kRequiredDigit:
        case PositionKind::kRequiredLetter:
        case PositionKind::kRequiredAlnum:
        case PositionKind::kRequiredAny:
            return true;
        default:
            return false;
    }
}

bool accepts(PositionKind kind, char32_t c) {
    switch (kind) {
        case PositionKind::kRequiredDigit:
        case PositionKind::kOptionalDigit:
            return isDigit(c);
        case PositionKind::kDigitOrSign:
            return isDigit(c) || c == U'+' || c == U'-';
        case PositionKind::kRequiredLetter:
        case PositionKind::kOptionalLetter:
            return isLetter(c);
        case PositionKind::kRequiredAlnum:
        case PositionKind::kOptionalAlnum:
            return isLetter(c) || isDigit(c);
        case PositionKind::kRequiredAny:
        case PositionKind::kOptionalAny:
            return isPrintable(c);
        case PositionKind::kLiteral:
            return false;
    }
    return false;
}

char32_t applyCase(LetterCase letterCase, char32_t c) {
    switch (letterCase) {
        case LetterCase::kUpper:
            return toUpper(c);
        case LetterCase::kLower:
            return toLower(c);
        case LetterCase::kAsTyped:
            return c;
    }
    return c;
}

EditMask::EditMask(std::string_view utf8) : EditMask(fromUtf8(utf8)) {}

EditMask::EditMask(std::u32string_view text) {
    const std::size_t end = patternEnd(text);
    const std::u32string_view pattern = text.substr(0, end);

    LetterCase letterCase = LetterCase::kAsTyped;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        const char32_t c = pattern[i];
        const bool caseOff = c == U'<' && i + 1 < pattern.size() && pattern[i + 1] == U'>';
        PositionKind kind{};
        if (c == kEscape) {
            // A backslash at the very end escapes nothing and shows nothing.
            if (++i < pattern.size())
                positions_.push_back({PositionKind::kLiteral, pattern[i]});
        } else if (caseOff) {
            letterCase = LetterCase::kAsTyped;
            ++i;
        } else if (c == U'>') {
            letterCase = LetterCase::kUpper;
        } else if (c == U'<') {
            letterCase = LetterCase::kLower;
        } else if (c == U'!') {
            rightAligned_ = true;
        } else if (kindFor(c, kind)) {
            positions_.push_back({kind, 0, letterCase});
            ++inputCount_;
        } else {
            positions_.push_back({PositionKind::kLiteral, c});
        }
    }

    if (end >= text.size())
        return;
    std::u32string_view rest = text.substr(end + 1);
    const std::size_t flagEnd = rest.find(kSectionSeparator);
    keepLength_ = rest.substr(0, flagEnd) != U"0";
    if (flagEnd == std::u32string_view::npos)
        return;
    rest = rest.substr(flagEnd + 1);
    fill_ = rest.empty() ? kDefaultFill : rest.front();
}

}  // namespace kem::fields
