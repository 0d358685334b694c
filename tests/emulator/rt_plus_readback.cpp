#include "rt_plus_readback.h"

namespace kem::test {
namespace {

constexpr unsigned kGroup3A = 3u << 1;
constexpr std::uint16_t kRtPlusAid = 0x4BD7;

unsigned groupCode(const RdsGroup& group) {
    return group[1] >> 11;  // type in bits 15-12, version in bit 11
}

// The 37 bits after block B's first 11: toggle, running, then type (6), start (6) and length
// minus one (6) of the first tag, type (6), start (6) and length minus one (5) of the second.
ReceivedRtPlus decodeTags(const RdsGroup& group, std::size_t index) {
    const std::uint64_t bits = std::uint64_t{group[1] & 0x1Fu} << 32 |
                               std::uint64_t{group[2]} << 16 | std::uint64_t{group[3]};
    const auto field = [&](int last, int width) {
        return static_cast<unsigned>(bits >> (last - width + 1) & ((1u << width) - 1));
    };
    ReceivedRtPlus item;
    item.group = index;
    item.toggle = field(36, 1) != 0;
    item.running = field(35, 1) != 0;
    item.tags[0] = {field(34, 6), field(28, 6), field(22, 6) + 1};
    item.tags[1] = {field(16, 6), field(10, 6), field(4, 5) + 1};
    return item;
}

bool sameContent(const ReceivedRtPlus& a, const ReceivedRtPlus& b) {
    return a.toggle == b.toggle && a.running == b.running && a.tags == b.tags;
}

}  // namespace

RtPlusReadback readRtPlus(const std::vector<RdsGroup>& groups) {
    RtPlusReadback r;
    for (std::size_t i = 0; i < groups.size(); ++i) {
        const RdsGroup& group = groups[i];
        const unsigned code = groupCode(group);
        if (code == kGroup3A && group[3] == kRtPlusAid) {
            ++r.announcements;
            r.groupCode = group[1] & 0x1Fu;
            r.message = group[2];
        } else if (r.groupCode && code == *r.groupCode) {
            const ReceivedRtPlus item = decodeTags(group, i);
            if (r.items.empty() || !sameContent(r.items.back(), item))
                r.items.push_back(item);
        }
    }
    return r;
}

}  // namespace kem::test
