#include "characters.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>

namespace kem::fields {
namespace {

struct Range {
    char32_t first;
    char32_t last;
};

// Letters (Unicode general category L) of the blocks that the ANSI code pages draw on. Sorted.
constexpr std::array kLetterRanges{
    Range{0x0041, 0x005A}, Range{0x0061, 0x007A}, Range{0x00AA, 0x00AA}, Range{0x00B5, 0x00B5},
    Range{0x00BA, 0x00BA}, Range{0x00C0, 0x00D6}, Range{0x00D8, 0x00F6}, Range{0x00F8, 0x02C1},
    Range{0x0370, 0x0373}, Range{0x0376, 0x0377}, Range{0x037B, 0x037D}, Range{0x037F, 0x037F},
    Range{0x0386, 0x0386}, Range{0x0388, 0x038A}, Range{0x038C, 0x038C}, Range{0x038E, 0x03A1},
    Range{0x03A3, 0x03F5}, Range{0x03F7, 0x0481}, Range{0x048A, 0x052F}, Range{0x0531, 0x0556},
    Range{0x0561, 0x0587}, Range{0x05D0, 0x05EA}, Range{0x0620, 0x064A}, Range{0x0671, 0x06D3},
    Range{0x0E01, 0x0E30}, Range{0x0E32, 0x0E33}, Range{0x0E40, 0x0E46}, Range{0x1E00, 0x1EFF},
};

// A run of lower-case letters whose capitals form a run of the same length.
struct CaseShift {
    char32_t lowerFirst;
    char32_t lowerLast;
    char32_t upperFirst;
};

constexpr std::array kCaseShifts{
    CaseShift{0x0061, 0x007A, 0x0041},  // a-z
    CaseShift{0x00E0, 0x00F6, 0x00C0},  // Latin-1, around the division sign
    CaseShift{0x00F8, 0x00FE, 0x00D8}, CaseShift{0x03AD, 0x03AF, 0x0388},  // Greek tonos
    CaseShift{0x03B1, 0x03C1, 0x0391},  // Greek, around final sigma
    CaseShift{0x03C3, 0x03CB, 0x03A3}, CaseShift{0x03CD, 0x03CE, 0x038E},
    CaseShift{0x0430, 0x044F, 0x0410},  // Cyrillic а-я
    CaseShift{0x0450, 0x045F, 0x0400},  // ѐ-џ (ё, ђ, ѓ, є, ѕ, і, ї, ј, љ, њ, ћ, ќ, ў, џ)
    CaseShift{0x0561, 0x0586, 0x0531},  // Armenian
};

// Blocks where capital and small letter alternate, the capital first.
constexpr std::array kCasePairs{
    Range{0x0100, 0x012F}, Range{0x0132, 0x0137}, Range{0x0139, 0x0148}, Range{0x014A, 0x0177},
    Range{0x0179, 0x017E}, Range{0x01CD, 0x01DC}, Range{0x01DE, 0x01EF}, Range{0x01F8, 0x021F},
    Range{0x0222, 0x0233}, Range{0x03D8, 0x03EF}, Range{0x0460, 0x0481}, Range{0x048A, 0x04BF},
    Range{0x04C1, 0x04CE}, Range{0x04D0, 0x052F}, Range{0x1E00, 0x1E95}, Range{0x1EA0, 0x1EFF},
};

struct CasePair {
    char32_t lower;
    char32_t upper;
};

constexpr std::array kCaseSingles{
    CasePair{0x00FF, 0x0178},  // ÿ Ÿ
    CasePair{0x03AC, 0x0386},  // ά Ά
    CasePair{0x03CC, 0x038C},  // ό Ό
    CasePair{0x04CF, 0x04C0},  // ӏ Ӏ
};

// Small letters whose capital maps back to another small letter.
constexpr std::array kUpperOnly{
    CasePair{0x03C2, 0x03A3},  // final sigma
    CasePair{0x0131, 0x0049},  // dotless i
    CasePair{0x017F, 0x0053},  // long s
};

constexpr char32_t kReplacement = 0xFFFD;
constexpr char32_t kMaxCodePoint = 0x10FFFF;

constexpr bool isSurrogate(char32_t c) {
    return c >= 0xD800 && c <= 0xDFFF;
}

}  // namespace

bool isLetter(char32_t c) {
    auto it = std::upper_bound(kLetterRanges.begin(), kLetterRanges.end(), c,
                               [](char32_t value, const Range& r) { return value < r.first; });
    return it != kLetterRanges.begin() && c <= std::prev(it)->last;
}

bool isPrintable(char32_t c) {
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F))
        return false;
    if (isSurrogate(c) || c > kMaxCodePoint)
        return false;
    return c != 0x2028 && c != 0x2029 && c != 0xFFFE && c != 0xFFFF;
}

char32_t toUpper(char32_t c) {
    for (const CaseShift& s : kCaseShifts) {
        if (c >= s.lowerFirst && c <= s.lowerLast)
            return s.upperFirst + (c - s.lowerFirst);
    }
    for (const Range& r : kCasePairs) {
        if (c >= r.first && c <= r.last && (c - r.first) % 2 == 1)
            return c - 1;
    }
    for (const CasePair& p : kCaseSingles) {
        if (c == p.lower)
            return p.upper;
    }
    for (const CasePair& p : kUpperOnly) {
        if (c == p.lower)
            return p.upper;
    }
    return c;
}

char32_t toLower(char32_t c) {
    for (const CaseShift& s : kCaseShifts) {
        const char32_t upperLast = s.upperFirst + (s.lowerLast - s.lowerFirst);
        if (c >= s.upperFirst && c <= upperLast)
            return s.lowerFirst + (c - s.upperFirst);
    }
    for (const Range& r : kCasePairs) {
        if (c >= r.first && c < r.last && (c - r.first) % 2 == 0)
            return c + 1;
    }
    for (const CasePair& p : kCaseSingles) {
        if (c == p.upper)
            return p.lower;
    }
    if (c == 0x0130)
        return U'i';  // capital dotted I
    return c;
}

std::u32string fromUtf8(std::string_view utf8) {
    std::u32string out;
    out.reserve(utf8.size());
    std::size_t i = 0;
    while (i < utf8.size()) {
        const auto lead = static_cast<std::uint8_t>(utf8[i]);
        std::size_t extra = 0;
        char32_t c = 0;
        char32_t minimum = 0;
        if (lead < 0x80) {
            out.push_back(lead);
            ++i;
            continue;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            extra = 1;
            c = lead & 0x1F;
            minimum = 0x80;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            extra = 2;
            c = lead & 0x0F;
            minimum = 0x800;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            extra = 3;
            c = lead & 0x07;
            minimum = 0x10000;
        } else {
            out.push_back(kReplacement);
            ++i;
            continue;
        }
        std::size_t taken = 1;
        while (taken <= extra && i + taken < utf8.size()) {
            const auto next = static_cast<std::uint8_t>(utf8[i + taken]);
            if ((next & 0xC0) != 0x80)
                break;
            c = (c << 6) | (next & 0x3F);
            ++taken;
        }
        if (taken != extra + 1 || c < minimum || c > kMaxCodePoint || isSurrogate(c)) {
            // Resume at the first byte that was not a continuation of this sequence.
            out.push_back(kReplacement);
            i += std::max<std::size_t>(1, taken);
            continue;
        }
        out.push_back(c);
        i += taken;
    }
    return out;
}

std::string toUtf8(std::u32string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char32_t c : text) {
        if (isSurrogate(c) || c > kMaxCodePoint)
            c = kReplacement;
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (c >> 18)));
            out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

}  // namespace kem::fields
