/*
 * Rebuilds Long PS and eRT strings in one pass over the groups. The top five bits of block B pick
 * the collector, which appends finished texts straight to the result. eRT groups sent before the
 * first matching 3A announcement are skipped, since their group code is not yet known.
 */
#include "utf8_readback.h"

namespace kem::test {
namespace {

constexpr unsigned kLongPsGroupCode = 15 << 1;       // 15A
constexpr unsigned kAnnouncementGroupCode = 3 << 1;  // 3A
constexpr std::uint16_t kErtAid = 0x6552;
// Eight segments of a 3-bit address, 4 bytes each; the 5-bit one gives 32 * 4 = 128.
constexpr std::size_t kLongPsRoom = 32;
constexpr std::size_t kErtRoom = 128;

// Segments gathered in order from segment 0; a gap starts over.
class Gathered {
public:
    Gathered(std::size_t room, std::vector<ReceivedUtf8>& out) : room_(room), out_(out) {}

    void take(std::size_t index, std::size_t segment, const RdsGroup& group) {
        if (segment == 0)
            held_.clear();
        // With 8 bytes held only segment 2 fits; a repeated segment 1 also drops the text until
        // segment 0 returns.
        if (segment * 4 != held_.size() || held_.size() >= room_) {
            held_.clear();
            return;
        }
        for (const std::uint16_t block : {group[2], group[3]}) {
            held_ += static_cast<char>(block >> 8);
            held_ += static_cast<char>(block & 0xFF);
        }
        const std::size_t end = held_.find('\r');
        if (end == std::string::npos && held_.size() < room_)
            return;
        // Without a 0x0D, end is npos and substr keeps the full room.
        std::string text = held_.substr(0, end);
        held_.clear();
        // Compared with the last entry only, so A, B, A gives three.
        if (out_.empty() || out_.back().text != text)
            out_.push_back({index, std::move(text)});
    }

private:
    std::size_t room_;
    std::vector<ReceivedUtf8>& out_;
    std::string held_;
};

}  // namespace

Utf8Readback readUtf8Texts(const std::vector<RdsGroup>& groups) {
    Utf8Readback out;
    Gathered longPs(kLongPsRoom, out.longPs);
    Gathered ert(kErtRoom, out.ert);
    for (std::size_t index = 0; index < groups.size(); ++index) {
        const RdsGroup& group = groups[index];
        const unsigned code = group[1] >> 11;
        if (code == kAnnouncementGroupCode && group[3] == kErtAid) {
            ++out.ertAnnouncements;
            out.ertGroupCode = group[1] & 0x1F;
            out.ertMessage = group[2];
        } else if (code == kLongPsGroupCode) {
            longPs.take(index, group[1] & 0x7, group);
        } else if (out.ertGroupCode && code == *out.ertGroupCode) {
            ert.take(index, group[1] & 0x1F, group);
        }
    }
    return out;
}

}  // namespace kem::test
