// The zone offset from tm_gmtoff, which glibc fills and classic POSIX lacks.
#include <chrono>
#include <stdexcept>

#include "timezone.h"

namespace kem::platform {

ClockReading readClock(std::time_t instant) {
    // localtime_r, unlike localtime, need not look at TZ again (glibc reads it
    // once): tzset() makes a zone set after start-up count.
    tzset();
    std::tm utc{};
    std::tm local{};
    if (gmtime_r(&instant, &utc) == nullptr || localtime_r(&instant, &local) == nullptr)
        throw std::runtime_error("The clock's date is out of range");
    ClockReading reading;
    reading.utc =
        UtcDateTime{utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min};
    reading.offsetSeconds = local.tm_gmtoff;
    return reading;
}

ClockReading readClockNow() {
    // The clock that std::chrono::system_clock reads, as the wait for a minute's edge does:
    // time() reads a coarser clock that can still be in the minute before just after the edge.
    return readClock(std::chrono::system_clock::to_time_t(std::chrono::system_clock::now()));
}

}  // namespace kem::platform
