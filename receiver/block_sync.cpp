#include "block_sync.h"

#include <algorithm>

#include "rds.h"
#include "rds_block.h"

namespace kem::receiver {
namespace {

namespace block = protocol::block;

constexpr std::uint32_t kWordMask = (1U << block::kBlockBits) - 1;
// Synchronisation is given up after this many wrong blocks in a row: a slipped clock or a lost
// signal, not a burst of noise.
constexpr int kMaxBadInARow = 12;
// Offset words seen while searching are kept this many bits.
constexpr std::uint64_t kSearchBits = 2 * block::kGroupBits;

}  // namespace

std::optional<int> BlockSync::placeOf(std::uint32_t word) const {
    const std::uint16_t s = block::syndrome(word);
    if (s == block::offsetWord(block::Offset::A))
        return 0;
    if (s == block::offsetWord(block::Offset::B))
        return 1;
    if (s == block::offsetWord(block::Offset::C) || s == block::offsetWord(block::Offset::CPrime))
        return 2;
    if (s == block::offsetWord(block::Offset::D))
        return 3;
    return std::nullopt;
}

bool BlockSync::fits(std::uint32_t word, int place) const {
    if (place == 2 && group_.ok[1]) {
        // Block B says which of C and C' follows.
        const bool versionB = (group_.blocks[1] >> protocol::group::kTypeShift) & 1U;
        return block::syndrome(word) ==
               block::offsetWord(versionB ? block::Offset::CPrime : block::Offset::C);
    }
    const std::optional<int> found = placeOf(word);
    return found && *found == place;
}

void BlockSync::push(DataBit bit, std::vector<ReceivedGroup>& groups) {
    word_ = ((word_ << 1) | (bit.value ? 1U : 0U)) & kWordMask;
    unsureAt_ = ((unsureAt_ << 1) | (bit.unsure ? 1U : 0U)) & kWordMask;
    ++bits_;
    if (synchronised_) {
        if (bits_ == nextEnd_)
            endBlock(groups);
        return;
    }
    if (bits_ < static_cast<std::uint64_t>(block::kBlockBits))
        return;
    std::uint32_t word = word_;
    std::optional<int> place = placeOf(word);
    if (!place && unsureAt_ != 0 && (unsureAt_ & (unsureAt_ - 1)) == 0) {
        word ^= unsureAt_;
        place = placeOf(word);
    }
    if (!place)
        return;
    std::erase_if(found_, [&](const Found& f) { return bits_ - f.bit > kSearchBits; });
    // Two offset words as far apart as their places are: the blocks stand where they seem.
    for (const Found& f : found_) {
        const int ahead = (*place - f.place + 4) % 4;
        if (ahead != 0 && bits_ - f.bit == static_cast<std::uint64_t>(ahead * block::kBlockBits)) {
            synchronised_ = true;
            badInARow_ = 0;
            found_.clear();
            place_ = *place;
            group_ = {};
            // The block just before, of the same group, belongs to it.
            if (ahead == 1 && f.place < *place) {
                const auto index = static_cast<std::size_t>(f.place);
                group_.blocks[index] = static_cast<std::uint16_t>(f.word >> block::kCheckBits);
                group_.ok[index] = true;
                ++counts_.blocks;
            }
            // This block counts as the first one.
            nextEnd_ = bits_;
            endBlock(groups);
            return;
        }
    }
    found_.push_back({bits_, *place, word});
}

void BlockSync::endBlock(std::vector<ReceivedGroup>& groups) {
    std::uint32_t word = word_;
    bool ok = fits(word, place_);
    if (!ok && unsureAt_ != 0 && (unsureAt_ & (unsureAt_ - 1)) == 0 &&
        fits(word ^ unsureAt_, place_)) {
        word ^= unsureAt_;
        ok = true;
    }
    ++counts_.blocks;
    if (!ok)
        ++counts_.bad;
    const auto index = static_cast<std::size_t>(place_);
    group_.blocks[index] = static_cast<std::uint16_t>(word >> block::kCheckBits);
    group_.ok[index] = ok;
    badInARow_ = ok ? 0 : badInARow_ + 1;
    if (place_ == 3) {
        groups.push_back(group_);
        group_ = {};
    }
    place_ = (place_ + 1) % 4;
    nextEnd_ = bits_ + block::kBlockBits;
    if (badInARow_ >= kMaxBadInARow) {
        synchronised_ = false;
        found_.clear();
    }
}

}  // namespace kem::receiver
