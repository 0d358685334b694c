// The computer's clock and time zone: the UTC date and time of an instant and
// the local offset from UTC in force at that instant.
#pragma once

#include <ctime>

namespace kem::platform {

// A UTC calendar date and time of day to the minute; seconds are dropped, not
// rounded.
struct UtcDateTime {
    int year{1970};
    int month{1};  // 1 to 12
    int day{1};    // 1 to 31
    int hour{0};   // 0 to 23
    int minute{0};

    bool operator==(const UtcDateTime&) const = default;
};

// What the clock shows at one instant.
struct ClockReading {
    UtcDateTime utc;
    // Seconds east of UTC of the local time zone at that instant, daylight
    // saving included (tm_gmtoff of the local time on Linux; the Windows
    // time-zone settings' rules for that year on Windows); negative west of UTC.
    long offsetSeconds{0};
};

// The reading at `instant` in the local time zone. The zone is read again at
// each call, so a change of the TZ environment variable (on Windows, of the
// system's time-zone settings) takes effect at once.
// Throws std::runtime_error when the instant has no calendar date.
[[nodiscard]] ClockReading readClock(std::time_t instant);

// The reading at the current instant of the system clock. Throws
// std::runtime_error when the system clock cannot be read.
[[nodiscard]] ClockReading readClockNow();

}  // namespace kem::platform
