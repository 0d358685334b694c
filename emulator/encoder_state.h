// What the emulated RDS encoder holds: everything the commands of rds_dll/PROTOCOL.md set.
// Plain data, so that a group generator can read it directly (0A: PI, PTY, TP, TA, MS, DI and
// AF with the on-air text as PS; 2A: the on-air text as RadioText; 4A: the clock).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "byte_protocol.h"
#include "date_word.h"
#include "rt_plus.h"
#include "utf8_texts.h"

namespace kem::emulator {

using protocol::DecoderIdentification;
using protocol::kAfSlots;
using protocol::kMaxAfList;
using protocol::kMaxTextLength;
using protocol::kNoAfCode;
using protocol::kPsLength;

// The clock as command 52 last set it. Group 4A (IEC 62106) carries the MJD in 17 bits, UTC
// hour and minute, and the local offset in signed half hours; the wire carries only the MJD's
// low 15 bits (see mjdFromDateWord).
struct ClockState {
    bool set = false;
    std::uint16_t dateWord = 0;  // 2 x MJD mod 65536, as sent
    std::uint8_t hour = 0;       // UTC, as sent (0-23 when the sender is right)
    std::uint8_t minute = 0;     // as sent (0-59 when the sender is right)
    std::int8_t offsetHalfHours = 0;
    // The byte protocol sets a minute without seconds; UECP's real-time clock has them.
    std::uint8_t second = 0;
    // UECP element 19 turns the clock-time groups off and on; the clock runs on meanwhile.
    bool groupsOn = true;
    // Counts the times command 52 set the clock, so that a reader sees a new setting even of the
    // same time.
    std::uint32_t sets = 0;
    double setAt = 0.0;  // when the command completed, on the decoder's clock (CLOCK_MONOTONIC)
};

// Values are kept as the sender sent them (no clamping), so that a test sees a faulty sender's
// bytes; only flags are normalised (any non-zero byte counts as 1) and the text length is capped
// at 64, as the encoder does.
struct EncoderState {
    std::uint16_t pi = 0;
    std::uint8_t pty = 0;
    bool tp = false;
    bool ta = false;
    bool ms = false;  // true: music, false: speech
    DecoderIdentification di;
    std::uint8_t afCount = 0;
    // Unused AF slots hold the code "no AF exists".
    std::array<std::uint8_t, kAfSlots> afCodes{kNoAfCode, kNoAfCode, kNoAfCode};
    // UECP element 13 sets a whole list, up to kMaxAfList codes, used instead of the three
    // above once set.
    std::optional<std::vector<std::uint8_t>> afList;
    // Command 55 stores the text; command 60 puts it on air from its beginning.
    std::string pendingText;
    std::string onAirText;
    // Counts the times command 60 put a text on air, so that a reader sees a restart even when
    // the same text is sent again.
    std::uint32_t textGeneration = 0;
    // Whether a new text changes the RadioText A/B flag: command 60 always does, UECP's
    // RadioText element says so in its configuration byte.
    bool textTogglesAb = true;
    // UECP sets the PS apart from the text (element 02): a PS that stands still, the on-air
    // text then being the RadioText alone. Empty optional: the PS steps through the text.
    std::optional<std::string> staticPs;
    // The ASCII command set sets the RadioText apart from the text the PS steps through
    // (RT1= and DPS1=): the 2A groups then carry this one, and a new one counts its own
    // generation. Empty optional: the on-air text is the RadioText too.
    std::optional<std::string> radioText;
    std::uint32_t radioTextGeneration = 0;
    // Dynamic PS pacing. The encoder's defaults before anyone sets them: a step every 5 s,
    // 6 characters a step.
    std::uint8_t switchTimeSeconds = 5;
    std::uint8_t charsPerStep = 6;
    ClockState clock;
    // RadioText Plus tags for the RadioText on air (UECP ODA data for AID 4BD7, ASCII RTP=);
    // none until a sender sets them. Counts the settings, so that a reader sees a new one.
    std::optional<protocol::RtPlusTags> rtPlus;
    std::uint32_t rtPlusGeneration = 0;
    // Texts in UTF-8 for receivers that show them (protocol/utf8_texts.h): the Long PS (ASCII
    // LPS=, UECP element 21) and eRT (ASCII ERT=, UECP ODA data for AID 6552), kept cut to their
    // rooms. None until a sender sets one; an empty one ends it. Counted like the RT+ tags.
    std::optional<std::string> longPs;
    std::uint32_t longPsGeneration = 0;
    std::optional<std::string> ert;
    std::uint32_t ertGeneration = 0;

    // Bookkeeping of the line, not encoder settings.
    std::uint64_t statusQueries = 0;
    std::uint64_t commands = 0;  // complete commands, status queries included
    double lastComplete = 0.0;   // on the decoder's clock; 0 before the first command
};

using protocol::mjdFromDateWord;

}  // namespace kem::emulator
