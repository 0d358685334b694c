// The zone offset from the Windows time-zone API: the zone the user set in Windows, with the rules
// of the instant's year. The C runtime's localtime knows only POSIX TZ strings ("IST-5:30"): it
// takes "Europe/Berlin", or no TZ at all, for UTC.
#include <windows.h>

#include <chrono>
#include <climits>
#include <cstdint>
#include <stdexcept>

#include "timezone.h"

namespace kem::platform {
namespace {

// FILETIME counts 100 ns ticks from 1601-01-01 UTC, this many seconds before the Unix epoch.
constexpr std::int64_t kSecondsFrom1601To1970 = 11'644'473'600;
constexpr std::int64_t kTicksPerSecond = 10'000'000;

std::int64_t ticksOf(const FILETIME& time) {
    return static_cast<std::int64_t>((static_cast<std::uint64_t>(time.dwHighDateTime) << 32) |
                                     time.dwLowDateTime);
}

FILETIME fileTimeOf(std::int64_t ticks) {
    const auto value = static_cast<std::uint64_t>(ticks);
    return FILETIME{static_cast<DWORD>(value & 0xFFFF'FFFF), static_cast<DWORD>(value >> 32)};
}

std::int64_t ticksOf(const SYSTEMTIME& time) {
    FILETIME fileTime{};
    if (!::SystemTimeToFileTime(&time, &fileTime))
        throw std::runtime_error("The clock's date is out of range");
    return ticksOf(fileTime);
}

// Windows dates run from 1601 to 30827; FileTimeToSystemTime refuses what lies beyond.
SYSTEMTIME utcOf(std::time_t instant) {
    const auto seconds = static_cast<std::int64_t>(instant);
    if (seconds < -kSecondsFrom1601To1970 ||
        seconds > INT64_MAX / kTicksPerSecond - kSecondsFrom1601To1970)
        throw std::runtime_error("The clock's date is out of range");
    const FILETIME fileTime = fileTimeOf((seconds + kSecondsFrom1601To1970) * kTicksPerSecond);
    SYSTEMTIME utc{};
    if (!::FileTimeToSystemTime(&fileTime, &utc))
        throw std::runtime_error("The clock's date is out of range");
    return utc;
}

// The zone's rules for `year`. Without automatic daylight saving (a user's choice in Windows)
// the zone keeps its standard time all year.
// `zone` is a copy: the call's parameter is not const.
TIME_ZONE_INFORMATION rulesFor(DYNAMIC_TIME_ZONE_INFORMATION zone, USHORT year) {
    TIME_ZONE_INFORMATION rules{};
    if (zone.DynamicDaylightTimeDisabled || !::GetTimeZoneInformationForYear(year, &zone, &rules)) {
        // A DYNAMIC_TIME_ZONE_INFORMATION starts with the fields of a TIME_ZONE_INFORMATION.
        rules.Bias = zone.Bias;
        rules.StandardBias = zone.StandardBias;
        rules.DaylightBias = zone.DaylightBias;
        rules.StandardDate = zone.StandardDate;
        rules.DaylightDate = zone.DaylightDate;
    }
    if (zone.DynamicDaylightTimeDisabled) {
        rules.StandardDate = SYSTEMTIME{};
        rules.DaylightDate = SYSTEMTIME{};
    }
    return rules;
}

// Seconds east of UTC of the user's zone at `utc`. SystemTimeToTzSpecificLocalTimeEx would
// choose the year's rules itself, but Wine 8 lacks it.
long offsetSecondsAt(const SYSTEMTIME& utc) {
    DYNAMIC_TIME_ZONE_INFORMATION zone{};
    if (::GetDynamicTimeZoneInformation(&zone) == TIME_ZONE_ID_INVALID)
        throw std::runtime_error("The time zone cannot be read");
    // The rules of the local year, which differs from the UTC one around new year.
    USHORT year = utc.wYear;
    SYSTEMTIME local{};
    for (int pass = 0; pass < 2; ++pass) {
        const TIME_ZONE_INFORMATION rules = rulesFor(zone, year);
        if (!::SystemTimeToTzSpecificLocalTime(&rules, &utc, &local))
            throw std::runtime_error("The clock's date is out of range");
        if (local.wYear == year)
            break;
        year = local.wYear;
    }
    return static_cast<long>((ticksOf(local) - ticksOf(utc)) / kTicksPerSecond);
}

}  // namespace

// Windows reads the zone from the system at each call; TZ is not Windows' (Wine alone follows
// it, once per process).
ClockReading readClock(std::time_t instant) {
    const SYSTEMTIME utc = utcOf(instant);
    ClockReading reading;
    reading.utc = UtcDateTime{utc.wYear, utc.wMonth, utc.wDay, utc.wHour, utc.wMinute};
    reading.offsetSeconds = offsetSecondsAt(utc);
    return reading;
}

ClockReading readClockNow() {
    // The clock that std::chrono::system_clock reads, as the wait for a minute's edge does: a
    // coarser one can still be in the minute before just after the edge.
    return readClock(std::chrono::system_clock::to_time_t(std::chrono::system_clock::now()));
}

}  // namespace kem::platform
