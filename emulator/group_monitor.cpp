#include "group_monitor.h"

#include <algorithm>
#include <cstdio>

#include "command_decoder.h"
#include "report.h"
#include "utf8_texts.h"

namespace kem::emulator {
namespace {

constexpr std::uint8_t kAllPsSegments = 0x0F;
constexpr std::uint8_t kAllDiSegments = 0x0F;
constexpr std::uint8_t kRadioTextSegments = 16;
constexpr char kRadioTextEnd = 0x0D;
using namespace protocol::group;
using protocol::kFirstAfCode;
using protocol::kLastAfCode;
using protocol::kLastAfCountCode;
using protocol::kNoAfCode;

std::string flag(const char* name, bool value) {
    return std::string(name) + (value ? " 1" : " 0");
}

}  // namespace

// The lines of one group, all with the group's air time.
class MonitorLines {
public:
    explicit MonitorLines(Ticks at) : at_(at) {}

    void add(const std::string& text) {
        // Formatted only when something is printed: most groups change nothing.
        if (stamp_.empty()) {
            char buffer[32];
            std::snprintf(buffer, sizeof buffer, "%.3f ",
                          static_cast<double>(at_) / static_cast<double>(kTicksPerSecond));
            stamp_ = buffer;
        }
        out_ += stamp_;
        out_ += text;
        out_ += '\n';
    }

    std::string take() { return std::move(out_); }

private:
    Ticks at_;
    std::string stamp_;
    std::string out_;
};

std::string GroupMonitor::take(const Group& group, Ticks at) {
    MonitorLines lines(at);

    if (pi_ != group[0]) {
        pi_ = group[0];
        char buffer[16];
        std::snprintf(buffer, sizeof buffer, "PI %04X", group[0]);
        lines.add(buffer);
    }
    const auto pty = static_cast<std::uint8_t>(group[1] >> kPtyShift & kPtyMask);
    if (pty_ != pty) {
        pty_ = pty;
        lines.add("PTY " + std::to_string(pty));
    }
    const bool tp = (group[1] >> kTpShift & 1) != 0;
    if (tp_ != tp) {
        tp_ = tp;
        lines.add(flag("TP", tp));
    }

    const unsigned type = group[1] >> kTypeShift;
    if (type == kType0A >> kTypeShift)
        takeBasic(group, lines);
    else if (type == kType2A >> kTypeShift)
        takeRadioText(group, lines);
    else if (type == kType4A >> kTypeShift)
        takeClockTime(group, lines);
    else if (type == kType11A >> kTypeShift)
        takeRtPlus(group, lines);
    else if (type == kType3A >> kTypeShift)
        takeAnnouncement(group);
    else if (type == kType15A >> kTypeShift)
        takeUtf8Segment(group, kLongPsSegmentMask, protocol::kLongPsBytes, "LPS", longPs_, lines);
    else if (ertGroupCode_ && type == *ertGroupCode_)
        takeUtf8Segment(group, kErtSegmentMask, protocol::kErtBytes, "ERT", ert_, lines);
    return lines.take();
}

void GroupMonitor::takeAnnouncement(const Group& group) {
    if (group[3] == protocol::kErtAid)
        ertGroupCode_ = static_cast<std::uint8_t>(group[1] & kTypeCodeMask);
}

void GroupMonitor::takeUtf8Segment(const Group& group, std::uint16_t segmentMask, std::size_t room,
                                   const char* name, Utf8Text& text, MonitorLines& lines) {
    const std::size_t at = (group[1] & segmentMask) * protocol::kUtf8SegmentBytes;
    if (at == 0)
        text.held.clear();
    if (at != text.held.size() || at >= room) {
        text.held.clear();  // a segment missed: wait for the next segment 0
        return;
    }
    for (const std::uint16_t block : {group[2], group[3]}) {
        text.held += static_cast<char>(block >> 8);
        text.held += static_cast<char>(block & 0xFF);
    }
    if (text.held.find(kRadioTextEnd) == std::string::npos && text.held.size() < room)
        return;
    std::string whole = protocol::utf8SegmentText(text.held);
    text.held.clear();
    if (text.shown == whole)
        return;
    // The UTF-8 as it stands, for a terminal that shows it; control bytes escaped.
    std::string shown = "\"";
    for (const char c : whole) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F || c == '"' || c == '\\') {
            char buffer[8];
            std::snprintf(buffer, sizeof buffer, "\\x%02X", byte);
            shown += buffer;
        } else {
            shown += c;
        }
    }
    lines.add(std::string(name) + " " + shown + "\"");
    text.shown = std::move(whole);
}

void GroupMonitor::takeBasic(const Group& group, MonitorLines& lines) {
    const bool ta = (group[1] >> kTaShift & 1) != 0;
    if (ta_ != ta) {
        ta_ = ta;
        lines.add(flag("TA", ta));
    }
    const bool ms = (group[1] >> kMsShift & 1) != 0;
    if (ms_ != ms) {
        ms_ = ms;
        lines.add(flag("MS", ms));
    }

    const unsigned segment = group[1] & kPsSegmentMask;
    // Segment 0 carries d3, segment 3 d0.
    const auto diBit = static_cast<std::uint8_t>(1u << (3 - segment));
    diBits_ = static_cast<std::uint8_t>((group[1] >> kDiShift & 1) != 0 ? diBits_ | diBit
                                                                        : diBits_ & ~diBit);
    diSeen_ |= static_cast<std::uint8_t>(1u << segment);
    if (diSeen_ == kAllDiSegments) {
        diSeen_ = 0;
        if (di_ != diBits_) {
            di_ = diBits_;
            char buffer[96];
            std::snprintf(buffer, sizeof buffer,
                          "DI stereo %d, artificial head %d, compressed %d, dynamic PTY %d",
                          diBits_ & 1, diBits_ >> 1 & 1, diBits_ >> 2 & 1, diBits_ >> 3 & 1);
            lines.add(buffer);
        }
    }

    // AF method A: a count code starts the list, the frequency codes follow.
    for (const auto code :
         {static_cast<std::uint8_t>(group[2] >> 8), static_cast<std::uint8_t>(group[2] & 0xFF)}) {
        if (code >= kNoAfCode && code <= kLastAfCountCode) {
            afAnnounced_ = static_cast<std::uint8_t>(code - kNoAfCode);
            afCollected_.clear();
        } else if (afAnnounced_ && code >= kFirstAfCode && code <= kLastAfCode &&
                   afCollected_.size() < *afAnnounced_) {
            afCollected_.push_back(code);
        } else {
            continue;
        }
        if (afCollected_.size() == *afAnnounced_ && af_ != afCollected_) {
            af_ = afCollected_;
            std::string list = "AF";
            for (const std::uint8_t f : afCollected_) {
                char buffer[16];
                std::snprintf(buffer, sizeof buffer, " %.1f", 87.5 + f / 10.0);
                list += buffer;
            }
            lines.add(afCollected_.empty() ? "AF none" : list + " MHz");
        }
    }

    const std::size_t at = 2 * segment;
    psHeld_[at] = static_cast<char>(group[3] >> 8);
    psHeld_[at + 1] = static_cast<char>(group[3] & 0xFF);
    psSeen_ |= static_cast<std::uint8_t>(1u << segment);
    if (psSeen_ == kAllPsSegments) {
        psSeen_ = 0;
        if (ps_ != psHeld_) {
            ps_ = psHeld_;
            lines.add("PS " + quoteText(std::string(psHeld_.begin(), psHeld_.end())));
        }
    }
}

void GroupMonitor::takeRadioText(const Group& group, MonitorLines& lines) {
    const bool flag = (group[1] >> kAbShift & 1) != 0;
    const auto segment = static_cast<std::uint8_t>(group[1] & kRadioTextSegmentMask);
    if (rtFlag_ != flag) {
        // A new text: what was collected belongs to the old one.
        rtFlag_ = flag;
        rtNext_ = 0;
    }
    if (segment != rtNext_) {
        rtNext_ = 0;
        return;
    }
    const std::size_t at = segment * 4u;
    rtHeld_[at] = static_cast<char>(group[2] >> 8);
    rtHeld_[at + 1] = static_cast<char>(group[2] & 0xFF);
    rtHeld_[at + 2] = static_cast<char>(group[3] >> 8);
    rtHeld_[at + 3] = static_cast<char>(group[3] & 0xFF);
    rtNext_ = static_cast<std::uint8_t>(segment + 1);
    const auto end = std::find(rtHeld_.begin(), rtHeld_.begin() + at + 4, kRadioTextEnd);
    if (end == rtHeld_.begin() + at + 4 && rtNext_ != kRadioTextSegments)
        return;
    rtNext_ = 0;
    std::string text(rtHeld_.begin(), end);
    if (rt_ != text) {
        lines.add("RT " + quoteText(text));
        rt_ = std::move(text);
    }
}

void GroupMonitor::takeRtPlus(const Group& group, MonitorLines& lines) {
    const protocol::RtPlusTags tags = protocol::rtPlusTags(
        {static_cast<std::uint8_t>(group[1] & kTypeCodeMask), group[2], group[3]});
    if (rtPlus_ == tags)
        return;
    rtPlus_ = tags;
    // "RT+ item 1 running 1 4@0+5 1@8+10": the item toggle, then each tag's content type,
    // start and length.
    std::string line = std::string("RT+ item ") + (tags.toggle ? "1" : "0") + " running " +
                       (tags.running ? "1" : "0");
    for (const protocol::RtPlusTag& tag : tags.tags) {
        if (tag.length != 0)
            line += " " + std::to_string(tag.contentType) + "@" + std::to_string(tag.start) + "+" +
                    std::to_string(tag.length);
    }
    lines.add(line);
}

void GroupMonitor::takeClockTime(const Group& group, MonitorLines& lines) {
    if (lastClock_ == group)
        return;
    lastClock_ = group;
    const std::uint32_t mjd = (group[1] & 0x3u) << 15 | group[2] >> 1;
    const unsigned hour = (group[2] & 1u) << 4 | group[3] >> 12;
    const unsigned minute = group[3] >> 6 & 0x3F;
    const unsigned size = group[3] & 0x1F;
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "CT %s %02u:%02u UTC, local offset %c%02u:%02u",
                  isoDateOfMjd(mjd).c_str(), hour, minute, (group[3] & 0x20) != 0 ? '-' : '+',
                  size / 2, size % 2 * 30);
    lines.add(buffer);
}

}  // namespace kem::emulator
