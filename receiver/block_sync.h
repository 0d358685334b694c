// From data bits to RDS groups: the blocks found by their offset words, followed block by block
// once two of them stand in order, and lost again when too many in a row come wrong.
//
// Bit errors are corrected only where the code is sure of them: while synchronised, where the
// block's offset word is known, a wrong checkword whose difference from that offset word is the
// mark of a burst of at most `maxBurst` bits has that burst turned back (the code tells every
// burst of up to 5 bits from every other), and the block stands only when the blocks beside it
// in its group, and the block before it, were right as received. While searching nothing is
// corrected: a corrected word would find offset words in noise. Besides, an erasure: the first bit
// after silence has no symbol before it to be read against, so a block whose checkword is right
// with that one bit turned is taken, searching or not.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "mpx_demodulator.h"

namespace kem::receiver {

using Group = std::array<std::uint16_t, 4>;  // blocks A, B, C (or C'), D

// A group as received: each block with whether its checkword was right.
struct ReceivedGroup {
    Group blocks{};
    std::array<bool, 4> ok{};
    [[nodiscard]] bool whole() const { return ok[0] && ok[1] && ok[2] && ok[3]; }
};

struct BlockCounts {
    std::uint64_t blocks = 0;     // blocks expected while synchronised
    std::uint64_t bad = 0;        // of those, the ones whose checkword was wrong and not corrected
    std::uint64_t corrected = 0;  // of those right, the ones whose bits were corrected
};

// The longest burst of bit errors the code can tell apart, and the longest this receiver
// corrects. Measured on the emulator's signal under white noise down to -13 dB (BENCHMARKS.md,
// "Against redsea"): 2 bits and more let a wrong group through at 171 kHz (a block many bits off
// that looked like a 2-bit burst off another word), 1 bit none.
inline constexpr int kMaxCorrectableBurst = 5;
inline constexpr int kCorrectedBurstBits = 1;

class BlockSync {
public:
    // `maxBurst` in [0, kMaxCorrectableBurst]; 0 corrects nothing.
    explicit BlockSync(int maxBurst);

    // Takes one bit; appends a group when its fourth place has passed (whole or not).
    void push(DataBit bit, std::vector<ReceivedGroup>& groups);

    [[nodiscard]] bool synchronised() const { return synchronised_; }
    [[nodiscard]] const BlockCounts& counts() const { return counts_; }

private:
    struct Found {
        std::uint64_t bit = 0;  // bit count at the block's end
        int place = 0;          // 0 A, 1 B, 2 C or C', 3 D
        std::uint32_t word = 0;
    };
    [[nodiscard]] std::optional<int> placeOf(std::uint32_t word) const;
    [[nodiscard]] bool fits(std::uint32_t word, int place) const;
    [[nodiscard]] std::optional<std::uint32_t> corrected(std::uint32_t word, int place) const;
    void endBlock(std::vector<ReceivedGroup>& groups);
    void keepSureCorrections();

    int maxBurst_;
    std::uint32_t word_ = 0;      // the last 26 bits
    std::uint32_t unsureAt_ = 0;  // bits of word_ that are erasures
    std::uint64_t bits_ = 0;
    bool synchronised_ = false;
    std::vector<Found> found_;   // offset words seen while searching, newest last
    std::uint64_t nextEnd_ = 0;  // bit count at which the expected block ends
    int place_ = 0;
    ReceivedGroup group_;
    int badInARow_ = 0;
    bool lastClean_ = false;             // the block before was right without correction
    std::array<bool, 4> correctedAt_{};  // the blocks of group_ corrected
    BlockCounts counts_;
};

}  // namespace kem::receiver
