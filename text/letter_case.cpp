#include "letter_case.h"

#include <algorithm>
#include <array>

namespace kem::text {
namespace {

// A run of small letters whose capitals form a run of the same length.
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
struct Alternating {
    char32_t first;
    char32_t last;
};

constexpr std::array kAlternating{
    Alternating{0x0100, 0x012F}, Alternating{0x0132, 0x0137}, Alternating{0x0139, 0x0148},
    Alternating{0x014A, 0x0177}, Alternating{0x0179, 0x017E}, Alternating{0x01CD, 0x01DC},
    Alternating{0x01DE, 0x01EF}, Alternating{0x01F8, 0x021F}, Alternating{0x0222, 0x0233},
    Alternating{0x03D8, 0x03EF}, Alternating{0x0460, 0x0481}, Alternating{0x048A, 0x04BF},
    Alternating{0x04C1, 0x04CE}, Alternating{0x04D0, 0x052F}, Alternating{0x1E00, 0x1E95},
    Alternating{0x1EA0, 0x1EFF},
};

struct CasePair {
    char32_t lower;
    char32_t upper;
};

constexpr std::array kCaseSingles{
    CasePair{0x00FF, 0x0178},  // ÿ Ÿ
    CasePair{0x01A1, 0x01A0},  // ơ Ơ
    CasePair{0x01B0, 0x01AF},  // ư Ư
    CasePair{0x03AC, 0x0386},  // ά Ά
    CasePair{0x03CC, 0x038C},  // ό Ό
    CasePair{0x04CF, 0x04C0},  // ӏ Ӏ
};

// Small letters whose capital maps back to another small letter.
constexpr std::array kUpperOnly{
    CasePair{0x00B5, 0x039C},  // micro sign
    CasePair{0x0131, 0x0049},  // dotless i
    CasePair{0x017F, 0x0053},  // long s
    CasePair{0x03C2, 0x03A3},  // final sigma
};

// Capitals whose small letter maps back to another capital.
constexpr std::array kLowerOnly{
    CasePair{0x0069, 0x0130},  // capital I with dot above
    CasePair{0x00DF, 0x1E9E},  // capital sharp s
};

constexpr char32_t kDotlessI = 0x0131;

}  // namespace

char32_t toUpper(char32_t c) {
    for (const CaseShift& s : kCaseShifts) {
        if (c >= s.lowerFirst && c <= s.lowerLast)
            return s.upperFirst + (c - s.lowerFirst);
    }
    for (const Alternating& a : kAlternating) {
        if (c > a.first && c <= a.last && (c - a.first) % 2 == 1)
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
    for (const Alternating& a : kAlternating) {
        if (c >= a.first && c < a.last && (c - a.first) % 2 == 0)
            return c + 1;
    }
    for (const CasePair& p : kCaseSingles) {
        if (c == p.upper)
            return p.lower;
    }
    for (const CasePair& p : kLowerOnly) {
        if (c == p.upper)
            return p.lower;
    }
    return c;
}

char32_t foldCase(char32_t c) {
    // Unicode folds ı to itself: only the Turkic folding joins it with i.
    if (c == kDotlessI)
        return c;
    return toLower(toUpper(c));
}

std::u32string foldCase(std::u32string_view text) {
    std::u32string folded(text);
    for (char32_t& c : folded)
        c = foldCase(c);
    return folded;
}

namespace {

char asciiLower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

bool startsWithAsciiNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), text.begin(),
                      [](char a, char b) { return asciiLower(a) == asciiLower(b); });
}

bool equalAsciiNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && startsWithAsciiNoCase(a, b);
}

}  // namespace kem::text
