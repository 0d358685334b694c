// The RDS group stream the emulated encoder puts on air (IEC 62106), made from an EncoderState.
// Plain C++ without I/O or a clock of its own: time is the air time of the groups made so far,
// so the same states give the same groups whether they are made in real time or as fast as
// possible.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "encoder_state.h"

namespace kem::emulator {

// Air time in ticks of half an RDS bit: at 1187.5 bit/s a second is 2375 ticks and a group of
// 104 bits (four blocks of 16 data and 10 check bits) exactly 208, so no time is ever rounded.
using Ticks = std::uint64_t;
inline constexpr Ticks kTicksPerSecond = 2375;
inline constexpr Ticks kTicksPerGroup = 208;
inline constexpr Ticks kTicksPerMinute = 60 * kTicksPerSecond;

inline constexpr std::size_t kBlocksPerGroup = 4;
// Blocks A (always the PI), B, C and D, without their check words.
using Group = std::array<std::uint16_t, kBlocksPerGroup>;

using PsText = std::array<char, kPsLength>;

// The dynamic PS: an 8-character window on the on-air text. A text of 8 or fewer characters
// stands still, padded with spaces. A longer text is read as a ring, the text followed by one
// space, so that its end and its beginning stay apart when the window wraps. The window moves
// only between two PS cycles (segments 0 to 3), and stays for two cycles or more, so that a
// receiver never puts segments of two windows together.

// Where the window starts one step after `offset`: `charsPerStep` further round the ring, 0
// meaning that the window stays where it is and values over 8 counting as 8, so that no
// character passes unseen.
[[nodiscard]] std::size_t nextPsOffset(std::size_t offset, std::size_t textLength,
                                       std::uint8_t charsPerStep);

// The 8 characters in the window that starts at `offset` of the ring.
[[nodiscard]] PsText psWindow(std::string_view text, std::size_t offset);

// AF method A (IEC 62106): the frequency codes on air are the first `afCount` (at most 3)
// codes that name a VHF frequency (1-204), each once, or those of the whole list UECP set
// (afList). Block C of successive 0A groups carries 224 + n, then the codes in pairs, with 205
// filling the last pair; with no frequency at all it carries 224 and 205.
struct AfPairs {
    std::array<std::uint16_t, (kMaxAfList + 2) / 2> blockC{};
    std::size_t count = 1;  // pairs in use
};
[[nodiscard]] AfPairs afPairs(const EncoderState& state);

// The groups follow the pattern 0A 0A 0A 0A 2A (all 0A while no text is on air). A clock-time
// group (4A) at a minute edge takes a place of its own, and the pattern goes on after it. While
// RT+ tags are set and a RadioText is on air, every second pattern is followed by a place of
// its own for RT+: 11A with the tags, every fourth time 3A announcing the application (AID
// 4BD7 in group 11A) instead, and a new item's first place at the next pattern's start with 3A.
// So 11 groups carry 8 0A, 2 2A and one RT+ group: a PS cycle still 4 or 5 groups, a 64-character
// RadioText 7.7 s, the tags about once a second and the announcement about every 4 s.
// While a Long PS or an eRT is set, every pattern is followed by a place of its own for them
// (after RT+'s place where both are due): 15A with a segment of the Long PS, or eRT's 12A with
// a segment of its text, the two taking turns; every eighth eRT place, and the first after a new
// eRT, is 3A announcing AID 6552 in 12A instead. So 6 groups carry 4 0A (67%), one 2A (17%) and
// one of them (17%): a 32-byte Long PS comes round in about 4 s alone, and with eRT beside it in
// about 8 s; the PS cycle stays whole.
class GroupGenerator {
public:
    // The group that starts at airTicks(), made from `state` as it is now; a change of state
    // goes on air with the next group, as a command reaches the encoder between two groups.
    // Moves on to the next group.
    Group next(const EncoderState& state);

    // Air time at which the next group starts; 0 before the first.
    [[nodiscard]] Ticks airTicks() const { return groups_ * kTicksPerGroup; }
    [[nodiscard]] std::uint64_t groupCount() const { return groups_; }
    // The PS of the cycle on air: the static PS, or the dynamic PS's window.
    [[nodiscard]] const PsText& onAirPs() const { return staticPs_ ? *staticPs_ : ps_; }

private:
    void followText(const EncoderState& state, Ticks now);
    void followPs(const EncoderState& state, Ticks now);
    void followClock(const ClockState& clock, Ticks now);
    [[nodiscard]] bool clockDue(Ticks now) const;
    void skipClockEdges(Ticks now);
    Group basic(const EncoderState& state, std::uint16_t common, Ticks now);
    Group radioText(std::uint16_t common);
    Group clockTime(std::uint16_t common);
    void followRtPlus(const EncoderState& state);
    [[nodiscard]] bool rtPlusDue(const EncoderState& state) const;
    Group rtPlus(const protocol::RtPlusTags& tags, std::uint16_t common);
    void followUtf8Texts(const EncoderState& state);
    [[nodiscard]] bool utf8TextDue(const EncoderState& state) const;
    Group utf8Text(const EncoderState& state, std::uint16_t common);

    std::uint64_t groups_ = 0;
    std::uint8_t slot_ = 0;  // place in the repeating pattern of 0A and 2A groups
    std::uint8_t psSegment_ = 0;
    std::size_t afPair_ = 0;

    // The text on air, and the RadioText (the same text unless the ASCII command set sets it
    // apart).
    std::uint32_t textGeneration_ = 0;
    std::uint32_t radioTextGeneration_ = 0;
    bool radioTextOn_ = false;
    bool abFlag_ = true;  // toggled before the first text goes on air
    bool abFlagSet_ = false;
    std::optional<PsText> staticPs_;  // the static PS of the cycle on air
    std::array<char, protocol::kMaxTextLength> radioText_{};
    std::uint8_t radioTextSegments_ = 1;
    std::uint8_t rtSegment_ = 0;
    std::size_t psOffset_ = 0;
    PsText ps_{' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
    bool psNewText_ = false;     // a text put on air starts with the next PS cycle
    std::uint8_t psCycles_ = 0;  // whole cycles of the window on air, counted up to 2
    Ticks lastStep_ = 0;

    // The clock: minutes since MJD 0 at clockSetAt_, and the next minute edge to announce.
    std::uint32_t clockSets_ = 0;
    bool clockOn_ = false;
    std::uint64_t clockMinutes_ = 0;
    Ticks clockSetAt_ = 0;
    Ticks clockSecond_ = 0;       // how far into its minute the clock was set
    std::uint64_t nextEdge_ = 0;  // minutes after clockSetAt_
    std::int8_t clockOffset_ = 0;

    // RT+: the tags' setting on air, its places so far, and whole patterns since the last one.
    std::uint32_t rtPlusGeneration_ = 0;
    std::uint32_t rtPlusGroups_ = 0;
    std::uint32_t patternsSinceRtPlus_ = 0;

    // Long PS and eRT: the segments on air, the next segment of each, and whose turn it is.
    std::uint32_t longPsGeneration_ = 0;
    std::uint32_t ertGeneration_ = 0;
    protocol::Utf8Segments longPs_;
    protocol::Utf8Segments ert_;
    std::uint8_t longPsSegment_ = 0;
    std::uint8_t ertSegment_ = 0;
    std::uint32_t ertPlaces_ = 0;
    bool ertTurn_ = false;
    bool utf8PlaceTaken_ = true;  // this pattern's place went out (none before the first)
};

// "PPPP BBBB CCCC DDDD\n": the four blocks as upper-case hexadecimal, the plain text format
// that RDS tools exchange.
inline constexpr std::size_t kGroupLineLength = 20;
void appendGroupLine(std::string& out, const Group& group);

}  // namespace kem::emulator
