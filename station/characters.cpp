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

}  // namespace kem::fields
