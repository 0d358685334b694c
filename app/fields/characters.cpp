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
