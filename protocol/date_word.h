// Dates on the wire: the Modified Julian Day of a calendar date and back, and the clock
// command's date word, 2 x MJD modulo 65536 (the MJD's low 15 bits shifted left by one), both
// ways. Shared by the program, the encoder library and the emulator.
#pragma once

#include <cstdint>

namespace kem::protocol {

// The Modified Julian Day of a calendar date (month 1 to 12), by the conversion of IEC 62106
// annex G in integer arithmetic:
//   Y = year - 1900, L = 1 for January and February else 0,
//   MJD = 14956 + day + trunc((Y - L) * 365.25) + trunc((month + 1 + 12 L) * 30.6001).
// 365.25 and 30.6001 are exact decimal fractions, so the products are computed as
// (Y - L) * 36525 / 100 and (month + 1 + 12 L) * 306001 / 10000, where C++ division truncates
// toward zero as trunc does. The result is the true MJD from 1 January 1900 to 28 February
// 2100; from 1 March 2100 on it runs one day ahead, since the formula counts 2100 as a leap
// year.
[[nodiscard]] constexpr std::int32_t modifiedJulianDay(int year, int month, int day) {
    // 64 bits, so that no year of a std::tm overflows the products.
    const std::int64_t y = std::int64_t{year} - 1900;
    const std::int64_t l = (month == 1 || month == 2) ? 1 : 0;
    return static_cast<std::int32_t>(14956 + day + (y - l) * 36525 / 100 +
                                     (month + 1 + 12 * l) * 306001 / 10000);
}

// The date word of an MJD: its low 15 bits shifted left by one. MJD bit 15 and above are not
// sent.
[[nodiscard]] constexpr std::uint16_t dateWord(std::int32_t mjd) {
    return static_cast<std::uint16_t>(static_cast<std::uint32_t>(mjd) << 1);
}

// The days a date word can name: 15 bits of MJD, read as the ones from 2000-01-01 to
// 2089-09-17.
inline constexpr std::int32_t kFirstWordMjd = 51544;
inline constexpr std::int32_t kLastWordMjd = kFirstWordMjd + (1 << 15) - 1;  // 84311

// The full MJD is taken as the one in kFirstWordMjd to kLastWordMjd that has the word's 15
// bits.
[[nodiscard]] constexpr std::uint32_t mjdFromDateWord(std::uint16_t dateWord) {
    constexpr std::uint32_t kFirst = kFirstWordMjd;
    constexpr std::uint32_t kSpan = 1u << 15;
    const std::uint32_t low = static_cast<std::uint32_t>(dateWord >> 1);
    const std::uint32_t base = kFirst - kFirst % kSpan;  // 32768
    std::uint32_t mjd = base + low;
    if (mjd < kFirst)
        mjd += kSpan;
    return mjd;
}

// A time of day as the clock commands carry it.
inline constexpr int kLastHour = 23;
inline constexpr int kLastMinute = 59;
inline constexpr int kLastSecond = 59;
inline constexpr int kLastMonth = 12;

// The days of `month` (1 to 12) in `year`.
[[nodiscard]] constexpr int daysInMonth(int year, int month) {
    const int nextYear = month == 12 ? year + 1 : year;
    const int nextMonth = month == 12 ? 1 : month + 1;
    return modifiedJulianDay(nextYear, nextMonth, 1) - modifiedJulianDay(year, month, 1);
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
