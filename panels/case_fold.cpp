#include "case_fold.h"

#include <array>

namespace kem::panels {
namespace {

// Capitals first to last fold to their letter `offset` code points on.
struct Shift {
    char32_t first;
    char32_t last;
    char32_t offset;
};
constexpr std::array kShifts{
    Shift{U'A', U'Z', 0x20},     Shift{0x00C0, 0x00D6, 0x20}, Shift{0x00D8, 0x00DE, 0x20},
    Shift{0x0388, 0x038A, 37},   Shift{0x038E, 0x038F, 63},   Shift{0x0391, 0x03A1, 0x20},
    Shift{0x03A3, 0x03AB, 0x20}, Shift{0x0400, 0x040F, 0x50}, Shift{0x0410, 0x042F, 0x20},
};

// Blocks of alternating capital and small letter, the capital first.
struct Alternating {
    char32_t first;
    char32_t last;
};
constexpr std::array kAlternating{
    Alternating{0x0100, 0x012F}, Alternating{0x0132, 0x0137}, Alternating{0x0139, 0x0148},
    Alternating{0x014A, 0x0177}, Alternating{0x0179, 0x017E}, Alternating{0x01CD, 0x01DC},
    Alternating{0x0200, 0x021F}, Alternating{0x0460, 0x0481}, Alternating{0x048A, 0x04BF},
    Alternating{0x04C1, 0x04CE}, Alternating{0x04D0, 0x052F}, Alternating{0x1E00, 0x1E95},
    Alternating{0x1EA0, 0x1EFF},
};

struct Single {
    char32_t from;
    char32_t to;
};
constexpr std::array kSingles{
    Single{0x00B5, 0x03BC},  // micro sign -> mu
    Single{0x0130, U'i'},    // capital I with dot above
    Single{0x0178, 0x00FF},  // Ÿ
    Single{0x017F, U's'},    // long s
    Single{0x01A0, 0x01A1},  // Ơ
    Single{0x01AF, 0x01B0},  // Ư
    Single{0x0386, 0x03AC},  // Ά
    Single{0x038C, 0x03CC},  // Ό
    Single{0x03C2, 0x03C3},  // final sigma
    Single{0x04C0, 0x04CF},  // palochka
    Single{0x1E9E, 0x00DF},  // capital sharp s
};

}  // namespace

char32_t foldCase(char32_t c) {
    for (const Shift& s : kShifts) {
        if (c >= s.first && c <= s.last)
            return c + s.offset;
    }
    for (const Alternating& a : kAlternating) {
        if (c >= a.first && c < a.last && (c - a.first) % 2 == 0)
            return c + 1;
    }
    for (const Single& s : kSingles) {
        if (c == s.from)
            return s.to;
    }
    return c;
}

std::u32string foldCase(std::u32string_view text) {
    std::u32string folded(text);
    for (char32_t& c : folded)
        c = foldCase(c);
    return folded;
}

}  // namespace kem::panels
