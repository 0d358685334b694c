// What libv4l2rds, an RDS decoder that no one here wrote, reads from a group stream: the
// tests' independent check of what the emulator puts on air.
#pragma once

#include <array>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "scoped_env.h"

namespace kem::test {

using RdsGroup = std::array<std::uint16_t, 4>;  // blocks A, B, C, D

// "PPPP BBBB CCCC DDDD" lines, one group each. Throws std::invalid_argument, naming the line,
// at anything else, so that a stray line in the stream fails the test.
[[nodiscard]] std::vector<RdsGroup> parseGroupLines(const std::string& text);

// A PS the library accepted, and the index of the group that completed it.
struct ReceivedPs {
    std::size_t group = 0;
    std::string text;
};

// A RadioText the library completed.
struct ReceivedText {
    std::size_t group = 0;
    std::string text;
    bool abFlag = false;
};

// A 4A group's fields, read from its raw bits (the library's own time depends on the zone).
struct ReceivedClock {
    std::size_t group = 0;
    std::uint32_t mjd = 0;
    unsigned hour = 0;
    unsigned minute = 0;
    int offsetHalfHours = 0;
    // The library's time once it accepted this group (same MJD twice): mktime of the local
    // date and time, so UTC plus the offset when TZ is UTC.
    std::optional<std::time_t> libraryTime;
};

struct Readback {
    // Library fields at the end, each empty when the library never marked it valid.
    std::optional<std::uint16_t> pi;
    std::optional<std::uint8_t> pty;
    std::optional<bool> tp;
    std::optional<bool> ta;
    std::optional<bool> ms;
    // Bit 0 stereo, 1 artificial head, 2 compressed, 3 dynamic PTY.
    std::optional<std::uint8_t> di;
    unsigned afAnnounced = 0;
    std::vector<double> afMHz;  // as far as received
    bool afComplete = false;    // all announced frequencies received
    std::vector<ReceivedPs> ps;
    std::vector<ReceivedText> radioTexts;  // each time a new one was complete
    std::optional<std::string> radioText;  // the last one, when complete
    std::vector<ReceivedClock> clocks;
    std::array<std::uint32_t, 16> groupTypes{};  // version A and B together
    std::uint32_t groupErrors = 0;
};

// Feeds every group to a new libv4l2rds decoder, blocks A, B, C, D in order.
[[nodiscard]] Readback readBack(const std::vector<RdsGroup>& groups);

// Sets TZ to UTC for its lifetime: libv4l2rds makes its time with mktime(), in the local zone.
class ScopedUtcZone {
private:
    ScopedEnv zone_{"TZ", "UTC"};
};

// Seconds since 1970 of a UTC time given as MJD, hour and minute.
[[nodiscard]] constexpr std::time_t utcSeconds(std::uint32_t mjd, unsigned hour, unsigned minute) {
    constexpr std::int64_t kMjdOfUnixEpoch = 40587;
    return static_cast<std::time_t>((static_cast<std::int64_t>(mjd) - kMjdOfUnixEpoch) * 86400 +
                                    hour * 3600 + minute * 60);
}

// Whether the library's time is `utc` (seconds since 1970 of the local date and time read as
// UTC). libv4l2rds leaves tm_isdst unset in the struct tm it gives mktime(), so with whatever
// the stack held there mktime() may take the time as summer time and return one hour less.
[[nodiscard]] constexpr bool libraryTimeIs(std::time_t libraryTime, std::time_t utc) {
    constexpr std::time_t kSummerHour = 3600;
    return libraryTime == utc || libraryTime == utc - kSummerHour;
}

// Seconds of air time before group `index` starts: 104 bits a group at 1187.5 bit/s.
[[nodiscard]] constexpr double groupStart(std::size_t index) {
    return static_cast<double>(index) * 104.0 / 1187.5;
}

}  // namespace kem::test
