#include "utf8.h"

#include <cstdint>

namespace kem::panels::detail {

std::string toUtf8(std::u32string_view text) {
    std::string out;
    out.reserve(text.size());
    const auto put = [&](std::uint32_t byte) { out.push_back(static_cast<char>(byte)); };
    for (char32_t c : text) {
        auto u = static_cast<std::uint32_t>(c);
        if ((u >= 0xD800 && u <= 0xDFFF) || u > 0x10FFFF)
            u = 0xFFFD;
        if (u < 0x80) {
            put(u);
        } else if (u < 0x800) {
            put(0xC0 | (u >> 6));
            put(0x80 | (u & 0x3F));
        } else if (u < 0x10000) {
            put(0xE0 | (u >> 12));
            put(0x80 | ((u >> 6) & 0x3F));
            put(0x80 | (u & 0x3F));
        } else {
            put(0xF0 | (u >> 18));
            put(0x80 | ((u >> 12) & 0x3F));
            put(0x80 | ((u >> 6) & 0x3F));
            put(0x80 | (u & 0x3F));
        }
    }
    return out;
}

}  // namespace kem::panels::detail
