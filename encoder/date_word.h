// The clock command's date word, 2 x MJD modulo 65536 (the MJD's low 15 bits shifted left
// by one), read back into a day: shared by the encoder library and the emulator.
#pragma once

#include <cstdint>

namespace kem::protocol {

// The full MJD is taken as the one in 51544 (2000-01-01) to 84311 (2089-09-17) that has the
// word's 15 bits.
[[nodiscard]] constexpr std::uint32_t mjdFromDateWord(std::uint16_t dateWord) {
    constexpr std::uint32_t kFirstMjd = 51544;
    constexpr std::uint32_t kSpan = 1u << 15;
    const std::uint32_t low = static_cast<std::uint32_t>(dateWord >> 1);
    const std::uint32_t base = kFirstMjd - kFirstMjd % kSpan;  // 32768
    std::uint32_t mjd = base + low;
    if (mjd < kFirstMjd)
        mjd += kSpan;
    return mjd;
}

struct CalendarDate {
    int year = 0;
    int month = 0;  // 1-12
    int day = 0;

    friend bool operator==(const CalendarDate&, const CalendarDate&) = default;
};

// The calendar date of an MJD by the conversion of IEC 62106 annex G, in integer arithmetic
// (365.25 and 30.6001 are exact decimal fractions):
//   Y' = trunc((MJD - 15078.2) / 365.25), M' = trunc((MJD - 14956.1 - trunc(Y' x 365.25)) /
//   30.6001), D = MJD - 14956 - trunc(Y' x 365.25) - trunc(M' x 30.6001), K = 1 when M' is 14
//   or 15; year = 1900 + Y' + K, month = M' - 1 - 12 K. Valid from 1900-03-01 (MJD 15079) on.
[[nodiscard]] constexpr CalendarDate calendarDateOfMjd(std::uint32_t mjd) {
    const std::int64_t m = mjd;
    const std::int64_t yearTerm = (m * 100 - 1'507'820) / 36'525;
    const std::int64_t yearDays = yearTerm * 36'525 / 100;
    const std::int64_t monthTerm = ((m - 14'956 - yearDays) * 10'000 - 1'000) / 306'001;
    const std::int64_t day = m - 14'956 - yearDays - monthTerm * 306'001 / 10'000;
    const std::int64_t k = (monthTerm == 14 || monthTerm == 15) ? 1 : 0;
    return CalendarDate{static_cast<int>(1900 + yearTerm + k),
                        static_cast<int>(monthTerm - 1 - 12 * k), static_cast<int>(day)};
}

}  // namespace kem::protocol
