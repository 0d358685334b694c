/*
 * Builds a station's picture group by group. take drops a group that is not whole, writes the
 * fields common to all types straight into the view, and hands the rest to a helper by type. The
 * PS, AF and RadioText helpers gather parts across calls and publish them only when complete, so
 * the view keeps the last complete value meanwhile. Groups must be passed in the order received.
 * Text stays in raw codes until rdsTextUtf8 converts it.
 */
#include "station_view.h"

#include <algorithm>

#include "codepage.h"
#include "rds.h"
#include "rds_basic_charset.h"

namespace kem::receiver {
namespace {

namespace group = protocol::group;

constexpr std::uint8_t kEndOfText = 0x0D;
constexpr std::size_t kTextSegments = 16;

[[nodiscard]] char code(std::uint16_t word, int shift) {
    return static_cast<char>((word >> shift) & 0xFF);
}

}  // namespace

std::string rdsTextUtf8(const std::string& codes) {
    std::u32string text;
    for (const char c : codes) {
        const char32_t ch = protocol::rdsCharacter(static_cast<std::uint8_t>(c));
        text += ch == protocol::kUnassignedRdsCode ? U' ' : ch;
    }
    return codepage::unicodeToUtf8(text);
}

void StationDecoder::take(const ReceivedGroup& received) {
    if (!received.whole())
        return;
    ++groupsRead_;
    const auto& [a, b, c, d] = received.blocks;
    const auto type = static_cast<std::uint8_t>(b >> 12);
    const bool versionB = ((b >> group::kTypeShift) & 1U) != 0;
    view_.pi = a;
    view_.tp = ((b >> group::kTpShift) & 1U) != 0;
    view_.pty = static_cast<std::uint8_t>((b >> group::kPtyShift) & group::kPtyMask);
    switch (type) {
        case 0:
            view_.ta = ((b >> group::kTaShift) & 1U) != 0;
            view_.ms = ((b >> group::kMsShift) & 1U) != 0;
            if (!versionB)
                takeAf(c);
            takePs(b, d);
            break;
        case 2:
            takeText(b, c, d, versionB);
            break;
        case 3:
            if (!versionB && d == protocol::kRtPlusAid)
                rtPlusGroup_ = static_cast<std::uint8_t>(b & group::kTypeCodeMask);
            break;
        case 4:
            if (!versionB)
                takeClock(b, c, d);
            break;
        default:
            break;
    }
    // Until an announcement has named a type and version, no group is read as tags. A group that
    // matches has also gone through its own case above.
    if (rtPlusGroup_ && (b >> group::kTypeShift & group::kTypeCodeMask) == *rtPlusGroup_)
        view_.rtPlus =
            protocol::rtPlusTags({static_cast<std::uint8_t>(b & group::kTypeCodeMask), c, d});
}

void StationDecoder::takePs(std::uint16_t b, std::uint16_t d) {
    const int segment = b & group::kPsSegmentMask;
    // Segment 0 carries d3, segment 3 d0.
    const auto diBit = static_cast<std::uint8_t>(1U << (3 - segment));
    diBits_ =
        static_cast<std::uint8_t>((diBits_ & ~diBit) | (((b >> group::kDiShift) & 1U) ? diBit : 0));
    diSeen_ |= diBit;
    // `diSeen_` is never cleared, so once all four bits have come, a change in one of them shows
    // at once.
    if (diSeen_ == 0x0F)
        view_.di = diBits_;

    // Segment 0 starts a page whatever came before. In the run 0, 1, 3 the 3 fails, as 2 was
    // expected, and the rest is ignored until the next 0.
    if (segment == 0)
        psNext_ = 0;
    if (segment != psNext_) {
        psNext_ = -1;  // out of order: wait for the next segment 0
        return;
    }
    const auto at = static_cast<std::size_t>(2 * segment);
    psPage_[at] = code(d, 8);
    psPage_[at + 1] = code(d, 0);
    ++psNext_;
    if (psNext_ < 4)
        return;
    psNext_ = -1;
    // For whole pages A, A, B, B the view shows A from the second on and B only from the fourth.
    if (psCandidate_ == psPage_)
        view_.ps = psPage_;
    psCandidate_ = psPage_;
}

void StationDecoder::takeAf(std::uint16_t c) {
    const auto first = static_cast<std::uint8_t>(c >> 8);
    const auto second = static_cast<std::uint8_t>(c & 0xFF);
    if (first == protocol::kNoAfCode && second == protocol::kAfFillerCode) {
        // An empty list says there are no alternatives; an unset one says that nothing is known
        // yet.
        view_.afCodes = std::vector<std::uint8_t>{};
        afAnnounced_.reset();
        return;
    }
    if (first > protocol::kAfCountBase && first <= protocol::kLastAfCountCode) {
        // A new round of the list: what came whole before stands.
        if (afAnnounced_ && afList_.size() == *afAnnounced_)
            view_.afCodes = afList_;
        afAnnounced_ = first - protocol::kAfCountBase;
        afList_.clear();
        if (protocol::isFrequencyCode(second))
            afList_.push_back(second);
    } else if (afAnnounced_) {
        // Repeats are left out and nothing is taken past the count. A lost pair leaves the list
        // short, so it is not shown, and the next count starts it afresh.
        for (const std::uint8_t value : {first, second}) {
            if (protocol::isFrequencyCode(value) &&
                std::find(afList_.begin(), afList_.end(), value) == afList_.end() &&
                afList_.size() < *afAnnounced_)
                afList_.push_back(value);
        }
    }
    if (afAnnounced_ && afList_.size() == *afAnnounced_)
        view_.afCodes = afList_;
}

void StationDecoder::takeText(std::uint16_t b, std::uint16_t c, std::uint16_t d, bool versionB) {
    const bool flag = ((b >> group::kAbShift) & 1U) != 0;
    const auto segment = static_cast<std::size_t>(b & group::kRadioTextSegmentMask);
    // An unset flag differs from both values, so the first group starts a text too. The view keeps
    // the old text until the new one is complete.
    if (textFlag_ != flag) {
        // A new text: what was read of the old one goes.
        textFlag_ = flag;
        text_.assign(64, ' ');
        textSeen_ = 0;
        textEnd_.reset();
    }
    const std::size_t width = versionB ? 2 : 4;
    const std::string codes = versionB
                                  ? std::string{code(d, 8), code(d, 0)}
                                  : std::string{code(c, 8), code(c, 0), code(d, 8), code(d, 0)};
    const std::size_t at = segment * width;
    const auto bit = static_cast<std::uint16_t>(1U << segment);
    if ((textSeen_ & bit) != 0 && text_.compare(at, width, codes) != 0) {
        // The same flag with other characters: the sender changed the text without turning
        // the flag; start again with this segment.
        text_.assign(64, ' ');
        textSeen_ = 0;
        textEnd_.reset();
    }
    text_.replace(at, width, codes);
    textSeen_ |= bit;
    const std::size_t end = codes.find(static_cast<char>(kEndOfText));
    if (end != std::string::npos)
        textEnd_ = segment;
    // Without an end code both versions need segments 0 to 15, as 64 / 4 and 32 / 2 are both 16.
    const std::size_t lastSegment = textEnd_ ? *textEnd_ : (versionB ? 32 : 64) / width - 1;
    if (lastSegment >= kTextSegments)
        return;
    // One bit for each segment up to the last: an end code in segment 2 needs 0b111. For segment
    // 15 the shift by 16 is done in unsigned int and gives 0xFFFF.
    const auto needed = static_cast<std::uint16_t>((1U << (lastSegment + 1)) - 1);
    if ((textSeen_ & needed) != needed)
        return;
    std::string text = text_.substr(0, (lastSegment + 1) * width);
    const std::size_t stop = text.find(static_cast<char>(kEndOfText));
    if (stop != std::string::npos)
        text.resize(stop);
    view_.radioText = text;
    view_.textAb = flag;
}

void StationDecoder::takeClock(std::uint16_t b, std::uint16_t c, std::uint16_t d) {
    // Group 4A: MJD in 17 bits (block B's low 2, block C's top 15), the hour in 5 bits, the
    // minute in 6, the offset's sign and half hours in 6.
    ClockTime clock;
    clock.mjd = (static_cast<std::uint32_t>(b & 0x3) << 15) | (c >> 1);
    clock.hour = ((c & 1U) << 4) | (d >> 12);
    clock.minute = (d >> 6) & 0x3F;
    const int halfHours = d & 0x1F;
    // Sign and magnitude, not two's complement: 0x24 gives -4, two hours behind UTC.
    clock.offsetHalfHours = (d & 0x20) ? -halfHours : halfHours;
    // The bit fields can hold 31 and 63; a time out of range leaves the earlier clock in place.
    if (clock.hour > 23 || clock.minute > 59)
        return;
    view_.clock = clock;
}

}  // namespace kem::receiver
