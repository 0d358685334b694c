#include "block_sync.h"

#include <algorithm>
#include <array>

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

// What a burst of errors adds to a block's syndrome, for each burst of up to
// kMaxCorrectableBurst bits: the syndrome's difference from the expected offset word gives the
// burst, and no two such bursts share one.
struct Burst {
    std::uint32_t bits = 0;  // the bits turned; 0 for none
    int length = 0;
};
using BurstTable = std::array<Burst, std::size_t{1} << block::kCheckBits>;

constexpr BurstTable makeBurstTable() {
    BurstTable table{};
    for (int length = 1; length <= kMaxCorrectableBurst; ++length) {
        // A burst's first and last bits are wrong; those between may be either.
        const std::uint32_t inner = length > 2 ? 1U << (length - 2) : 1U;
        for (std::uint32_t middle = 0; middle < inner; ++middle) {
            const std::uint32_t shape =
                length == 1 ? 1U : (1U << (length - 1)) | (middle << 1) | 1U;
            for (int at = 0; at + length <= block::kBlockBits; ++at) {
                const std::uint32_t bits = shape << at;
                Burst& entry = table[block::syndrome(bits)];
                if (entry.bits != 0 && entry.bits != bits)
                    throw "two bursts share a syndrome";  // stops the constant evaluation
                entry = {bits, length};
            }
        }
    }
    return table;
}
constexpr BurstTable kBursts = makeBurstTable();

}  // namespace

BlockSync::BlockSync(int maxBurst) : maxBurst_(std::clamp(maxBurst, 0, kMaxCorrectableBurst)) {}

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

std::optional<std::uint32_t> BlockSync::corrected(std::uint32_t word, int place) const {
    if (maxBurst_ == 0)
        return std::nullopt;
    std::array<block::Offset, 2> offsets{};
    std::size_t count = 1;
    if (place == 0)
        offsets[0] = block::Offset::A;
    else if (place == 1)
        offsets[0] = block::Offset::B;
    else if (place == 3)
        offsets[0] = block::Offset::D;
    else if (group_.ok[1])
        offsets[0] = ((group_.blocks[1] >> protocol::group::kTypeShift) & 1U)
                         ? block::Offset::CPrime
                         : block::Offset::C;
    else
        offsets = {block::Offset::C, block::Offset::CPrime}, count = 2;
    // With C and C' both possible, a burst is turned only when just one of them explains it.
    std::optional<std::uint32_t> result;
    for (std::size_t i = 0; i < count; ++i) {
        const block::Offset offset = offsets[i];
        const Burst& burst = kBursts[block::syndrome(word) ^ block::offsetWord(offset)];
        if (burst.bits == 0 || burst.length > maxBurst_)
            continue;
        if (result)
            return std::nullopt;
        result = word ^ burst.bits;
    }
    return result;
}

// Noise that wrecks a block often wrecks those beside it too, and then a word many bits off can
// look like a short burst off the right one. A corrected block stands only between blocks of its
// group whose checkwords were right as received.
void BlockSync::keepSureCorrections() {
    for (std::size_t at = 0; at < 4; ++at) {
        if (!correctedAt_[at])
            continue;
        const auto clean = [&](std::size_t i) { return group_.ok[i] && !correctedAt_[i]; };
        if ((at > 0 && !clean(at - 1)) || (at < 3 && !clean(at + 1))) {
            group_.ok[at] = false;
            --counts_.corrected;
            ++counts_.bad;
        }
    }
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
            correctedAt_ = {};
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
    const bool clean = ok;
    if (!ok && lastClean_) {
        if (const std::optional<std::uint32_t> fixed = corrected(word, place_)) {
            word = *fixed;
            ok = true;
            ++counts_.corrected;
            correctedAt_[static_cast<std::size_t>(place_)] = true;
        }
    }
    lastClean_ = clean;
    ++counts_.blocks;
    if (!ok)
        ++counts_.bad;
    const auto index = static_cast<std::size_t>(place_);
    group_.blocks[index] = static_cast<std::uint16_t>(word >> block::kCheckBits);
    group_.ok[index] = ok;
    badInARow_ = ok ? 0 : badInARow_ + 1;
    if (place_ == 3) {
        keepSureCorrections();
        groups.push_back(group_);
        group_ = {};
        correctedAt_ = {};
    }
    place_ = (place_ + 1) % 4;
    nextEnd_ = bits_ + block::kBlockBits;
    if (badInARow_ >= kMaxBadInARow) {
        synchronised_ = false;
        found_.clear();
    }
}

}  // namespace kem::receiver
