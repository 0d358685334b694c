// The zone offset from tm_gmtoff, which glibc fills and classic POSIX lacks.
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
    const std::time_t now = std::time(nullptr);
    if (now == static_cast<std::time_t>(-1))
        throw std::runtime_error("The system clock cannot be read");
    return readClock(now);
}

}  // namespace kem::platform
