// The RDS block on air (IEC 62106 / EN 50067): 16 information bits, most significant first,
// then a 10-bit checkword. The checkword is the remainder of the information bits times x^10
// divided by g(x) = x^10+x^8+x^7+x^5+x^4+x^3+1, plus the offset word of the block's place in
// the group, by which a receiver finds where blocks and groups begin.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace kem::protocol::block {

inline constexpr int kInfoBits = 16;
inline constexpr int kCheckBits = 10;
inline constexpr int kBlockBits = kInfoBits + kCheckBits;
inline constexpr int kGroupBits = 4 * kBlockBits;

// g(x) with its x^10 term.
inline constexpr std::uint32_t kGenerator = 0x5B9;

// IEC 62106 offset words A, B, C, C' and D.
enum class Offset : std::uint8_t { A, B, C, CPrime, D };
inline constexpr std::array<std::uint16_t, 5> kOffsetWords = {0x0FC, 0x198, 0x168, 0x350, 0x1B4};

[[nodiscard]] constexpr std::uint16_t offsetWord(Offset offset) {
    return kOffsetWords[static_cast<std::size_t>(offset)];
}

// The remainder of the polynomial whose coefficients are the low `bits` bits of `value`,
// divided by g(x).
[[nodiscard]] constexpr std::uint16_t remainder(std::uint32_t value, int bits) {
    for (int bit = bits - 1; bit >= kCheckBits; --bit) {
        if ((value >> bit) & 1U)
            value ^= kGenerator << (bit - kCheckBits);
    }
    return static_cast<std::uint16_t>(value & ((1U << kCheckBits) - 1));
}

// The 26 bits of a block: information word, then checkword plus offset word.
[[nodiscard]] constexpr std::uint32_t encode(std::uint16_t info, Offset offset) {
    const std::uint32_t shifted = static_cast<std::uint32_t>(info) << kCheckBits;
    return shifted | (remainder(shifted, kBlockBits) ^ offsetWord(offset));
}

// What a receiver computes of 26 received bits: the offset word when they are a block
// received without error.
[[nodiscard]] constexpr std::uint16_t syndrome(std::uint32_t bits) {
    return remainder(bits, kBlockBits);
}

static_assert(syndrome(encode(0xC201, Offset::A)) == 0x0FC);
static_assert(syndrome(encode(0x1234, Offset::D)) == 0x1B4);

}  // namespace kem::protocol::block
