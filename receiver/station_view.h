// What a receiver shows of a station, made from the groups as they come: PI, PS page by page,
// RadioText with its A/B flag, PTY, TP/TA, MS, DI, the AF list, the clock and the RT+ tags.
// Only groups whose blocks all came right are read, so no field ever holds a guessed value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "block_sync.h"
#include "rt_plus.h"

namespace kem::receiver {

// Group 4A: the date and the UTC time, and the local offset in half hours.
struct ClockTime {
    std::uint32_t mjd = 0;
    unsigned hour = 0;
    unsigned minute = 0;
    int offsetHalfHours = 0;
    friend bool operator==(const ClockTime&, const ClockTime&) = default;
};

struct StationView {
    std::optional<std::uint16_t> pi;
    std::optional<std::uint8_t> pty;
    std::optional<bool> tp;
    std::optional<bool> ta;
    std::optional<bool> ms;
    // The four decoder-identification bits (protocol::DecoderIdentification), once each came.
    std::optional<std::uint8_t> di;
    // Codes of the RDS character set as they came: eight for the PS, the RadioText up to its
    // end code or 64.
    std::optional<std::string> ps;
    std::optional<std::string> radioText;
    std::optional<bool> textAb;  // the A/B flag of the RadioText shown
    // AF method A: the frequencies' codes (1-204) in the order they came, once the whole list
    // the count announced came; empty when none.
    std::optional<std::vector<std::uint8_t>> afCodes;
    std::optional<ClockTime> clock;
    std::optional<protocol::RtPlusTags> rtPlus;

    friend bool operator==(const StationView&, const StationView&) = default;
};

// The codes as UTF-8 text, by the RDS basic character set; a code without a character as a
// space.
[[nodiscard]] std::string rdsTextUtf8(const std::string& codes);

class StationDecoder {
public:
    void take(const ReceivedGroup& group);
    [[nodiscard]] const StationView& view() const { return view_; }
    [[nodiscard]] std::uint64_t groupsRead() const { return groupsRead_; }

private:
    void takePs(std::uint16_t b, std::uint16_t d);
    void takeAf(std::uint16_t c);
    void takeText(std::uint16_t b, std::uint16_t c, std::uint16_t d, bool versionB);
    void takeClock(std::uint16_t b, std::uint16_t c, std::uint16_t d);

    StationView view_;
    std::uint64_t groupsRead_ = 0;

    // PS: the segments of the page being read, in order from 0; a page counts once it came
    // whole twice in a row, so that a page is never made of two.
    std::string psPage_ = std::string(8, ' ');
    int psNext_ = 0;
    std::optional<std::string> psCandidate_;
    // DI: its bits as they came, one a segment.
    std::uint8_t diBits_ = 0;
    std::uint8_t diSeen_ = 0;
    // AF: the list being read.
    std::optional<std::size_t> afAnnounced_;
    std::vector<std::uint8_t> afList_;
    // RadioText: 64 codes, the segments received under one A/B flag.
    std::string text_ = std::string(64, ' ');
    std::uint16_t textSeen_ = 0;
    std::optional<bool> textFlag_;
    std::optional<std::size_t> textEnd_;  // segment holding the end code
    // RT+: the group its announcement names.
    std::optional<std::uint8_t> rtPlusGroup_;
};

}  // namespace kem::receiver
