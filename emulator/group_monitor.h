// Reads the emulator's group stream back the way a receiver's display would show it, for a
// person watching a terminal: one line per change of PI, PTY, TP, TA, MS, DI, AF, PS,
// RadioText, RT+ tags, Long PS, eRT or clock. It decodes the blocks themselves, not the encoder's
// state, so it shows what is on air. (The tests check the stream with an independent decoder
// instead.)
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "group_generator.h"

namespace kem::emulator {

class MonitorLines;

class GroupMonitor {
public:
    // Lines "<air seconds> <WHAT> <value>\n" for what `group`, on air from `at`, changed; empty
    // when it changed nothing shown.
    [[nodiscard]] std::string take(const Group& group, Ticks at);

private:
    void takeBasic(const Group& group, MonitorLines& lines);
    void takeRadioText(const Group& group, MonitorLines& lines);
    void takeClockTime(const Group& group, MonitorLines& lines);
    void takeRtPlus(const Group& group, MonitorLines& lines);
    void takeAnnouncement(const Group& group);

    // A text in UTF-8 gathered segment by segment (Long PS, eRT), shown once it is whole.
    struct Utf8Text {
        std::string held;
        std::optional<std::string> shown;
    };
    static void takeUtf8Segment(const Group& group, std::uint16_t segmentMask, std::size_t room,
                                const char* name, Utf8Text& text, MonitorLines& lines);

    std::optional<std::uint16_t> pi_;
    std::optional<std::uint8_t> pty_;
    std::optional<bool> tp_;
    std::optional<bool> ta_;
    std::optional<bool> ms_;

    std::uint8_t diBits_ = 0;
    std::uint8_t diSeen_ = 0;  // one bit per segment
    std::optional<std::uint8_t> di_;

    std::optional<std::uint8_t> afAnnounced_;
    std::vector<std::uint8_t> afCollected_;
    std::optional<std::vector<std::uint8_t>> af_;

    // As a receiver that takes the segments as they come shows it: the PS each time all four
    // have come since it was last whole, so that a window that moved on in the middle of a
    // cycle shows as the mix of two that such a receiver makes of it.
    PsText psHeld_{};
    std::uint8_t psSeen_ = 0;
    std::optional<PsText> ps_;

    std::optional<bool> rtFlag_;
    std::array<char, protocol::kMaxTextLength> rtHeld_{};
    std::uint8_t rtNext_ = 0;
    std::optional<std::string> rt_;

    std::optional<Group> lastClock_;
    std::optional<protocol::RtPlusTags> rtPlus_;

    Utf8Text longPs_;
    Utf8Text ert_;
    std::optional<std::uint8_t> ertGroupCode_;  // the group 3A names for AID 6552
};

}  // namespace kem::emulator
