// From data bits to RDS groups: the blocks found by their offset words, followed block by block
// once two of them stand in order, and lost again when too many in a row come wrong.
//
// No error correction: a block counts only when its checkword is right, so a group is never
// made of a guessed field. The one exception is an erasure, not a guess: the first bit after
// silence has no symbol before it to be read against, so a block whose checkword is right with
// that one bit turned is taken.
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
    std::uint64_t blocks = 0;  // blocks expected while synchronised
    std::uint64_t bad = 0;     // of those, the ones whose checkword was wrong
};

class BlockSync {
public:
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
    void endBlock(std::vector<ReceivedGroup>& groups);

    std::uint32_t word_ = 0;      // the last 26 bits
    std::uint32_t unsureAt_ = 0;  // bits of word_ that are erasures
    std::uint64_t bits_ = 0;
    bool synchronised_ = false;
    std::vector<Found> found_;   // offset words seen while searching, newest last
    std::uint64_t nextEnd_ = 0;  // bit count at which the expected block ends
    int place_ = 0;
    ReceivedGroup group_;
    int badInARow_ = 0;
    BlockCounts counts_;
};

}  // namespace kem::receiver
