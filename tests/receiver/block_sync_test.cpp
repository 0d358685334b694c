// Block synchronisation over bits with errors placed by hand: a burst the code is sure of is
// turned back only where the block's place is known, and a longer one, or one while searching,
// is never taken for a block.
#include "block_sync.h"

#include <cstdint>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "rds_block.h"

namespace kem::receiver {
namespace {

namespace block = protocol::block;

// Group 0A, then 2A: block B's version bit is 0, so C (not C') follows.
const Group kGroups[] = {{0xD3C4, 0x0548, 0xE0D4, 0x4B45}, {0xD3C4, 0x2540, 0x4142, 0x4344}};

std::vector<std::uint32_t> encodedGroup(const Group& g) {
    return {block::encode(g[0], block::Offset::A), block::encode(g[1], block::Offset::B),
            block::encode(g[2], block::Offset::C), block::encode(g[3], block::Offset::D)};
}

struct Error {
    std::size_t block;   // counted over the whole stream, from 0
    std::uint32_t bits;  // turned in the block's 26 bits
};

struct Received {
    std::vector<ReceivedGroup> groups;
    BlockCounts counts;
};

// `groups` groups, kGroups in turn, with `errors` turned.
Received received(std::size_t groups, const std::vector<Error>& errors,
                  int maxBurst = kCorrectedBurstBits) {
    BlockSync sync(maxBurst);
    Received run;
    std::size_t index = 0;
    for (std::size_t g = 0; g < groups; ++g) {
        for (std::uint32_t word : encodedGroup(kGroups[g % 2])) {
            for (const Error& e : errors) {
                if (e.block == index)
                    word ^= e.bits;
            }
            ++index;
            for (int bit = block::kBlockBits - 1; bit >= 0; --bit)
                sync.push({((word >> bit) & 1U) != 0, false}, run.groups);
        }
    }
    run.counts = sync.counts();
    return run;
}

struct Case {
    const char* name;
    std::vector<Error> errors;
    int maxBurst;
    std::uint64_t corrected;
    std::uint64_t bad;
    std::size_t broken;  // groups not whole
};

void PrintTo(const Case& c, std::ostream* out) {
    *out << c.name;
}

class Correction : public ::testing::TestWithParam<Case> {};

// Synchronised from the second block of the first group on; every group after that is checked.
TEST_P(Correction, BurstsAreCorrectedOnlyWhereSureAndNoWrongBlockPasses) {
    const Case& c = GetParam();
    const Received run = received(6, c.errors, c.maxBurst);
    EXPECT_EQ(run.counts.corrected, c.corrected);
    EXPECT_EQ(run.counts.bad, c.bad);
    ASSERT_FALSE(run.groups.empty());
    std::size_t whole = 0;
    for (std::size_t i = 0; i < run.groups.size(); ++i) {
        const ReceivedGroup& got = run.groups[i];
        const std::size_t sent = 6 - run.groups.size() + i;
        for (std::size_t b = 0; b < 4; ++b) {
            if (got.ok[b]) {
                EXPECT_EQ(got.blocks[b], kGroups[sent % 2][b])
                    << "group " << sent << " block " << b;
            }
        }
        whole += got.whole() ? 1 : 0;
    }
    EXPECT_EQ(whole, run.groups.size() - c.broken);
}

const Case kCases[] = {
    {"no_errors", {}, kCorrectedBurstBits, 0, 0, 0},
    {"one_bit_in_each_place",
     {{8, 1U << 25}, {13, 1U << 3}, {18, 1U << 12}, {23, 1}},
     kCorrectedBurstBits,
     4,
     0,
     0},
    {"two_bit_burst_across_info_and_check", {{13, 0b11U << 9}}, 2, 1, 0, 0},
    {"five_bit_burst_when_five", {{14, 0b10011U << 17}}, 5, 1, 0, 0},
    // Longer than the receiver corrects: the block stays wrong, its group not whole.
    {"three_bit_burst_beyond_two", {{14, 0b111U << 5}}, 2, 0, 1, 1},
    {"two_bit_burst_beyond_the_default", {{14, 0b11U << 5}}, kCorrectedBurstBits, 0, 1, 1},
    // Bits far apart are no burst: never "corrected" into another word.
    {"scattered_bits", {{12, (1U << 24) | 1U}}, 5, 0, 1, 1},
    {"nothing_corrected_when_zero", {{12, 1U << 4}}, 0, 0, 1, 1},
    // Beside a wrong or corrected block a correction is not trusted: noise there may be many
    // bits, and a word many bits off can look like a short burst off the right one.
    {"corrected_beside_wrong", {{12, 1U << 4}, {13, 0b1001001U << 2}}, 5, 0, 2, 1},
    {"two_corrections_side_by_side", {{17, 0b11U << 20}, {18, 0b101U << 4}}, 3, 0, 2, 1},
    {"after_a_wrong_block_of_the_group_before", {{11, 0b1001001U << 2}, {12, 1U << 4}}, 5, 0, 2, 2},
};

INSTANTIATE_TEST_SUITE_P(Blocks, Correction, ::testing::ValuesIn(kCases),
                         [](const auto& row) { return std::string(row.param.name); });

// While searching nothing is corrected: blocks with one wrong bit each never bring sync.
TEST(Search, BlocksWithErrorsNeverSynchronise) {
    std::vector<Error> errors;
    for (std::size_t b = 0; b < 4 * 6; ++b)
        errors.push_back({b, 1U << (b % block::kBlockBits)});
    const Received run = received(6, errors, kMaxCorrectableBurst);
    EXPECT_TRUE(run.groups.empty());
    EXPECT_EQ(run.counts.blocks, 0u);
}

}  // namespace
}  // namespace kem::receiver
