// Setting the encoder's clock from the computer's clock: the bytes of the clock
// command and the order in which they go out.
//
// The encoder broadcasts the clock as RDS clock-time and date (IEC 62106 group
// 4A: Modified Julian Day, UTC hour and minute, local offset in half hours). It
// is sent the true UTC date, hour and minute and the offset in force at the
// moment, daylight saving included; the encoder takes the date as twice the
// MJD in one 16-bit word.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <functional>

#include "connection.h"
#include "rds_commands.h"
#include "timezone.h"

namespace kem::encoder {

class EncoderLibrary;

// The command byte that opens the clock command.
inline constexpr std::uint8_t kClockCommand = protocol::byte(protocol::Command::Clock);
// The encoder's pause after the command byte and after the date word.
inline constexpr std::chrono::milliseconds kClockPause{5};

// The Modified Julian Day of a calendar date (month 1 to 12), by the conversion of
// EN 50067 / IEC 62106 annex G in integer arithmetic:
//   Y = year - 1900, L = 1 for January and February else 0,
//   MJD = 14956 + day + trunc((Y - L) * 365.25) + trunc((month + 1 + 12 L) * 30.6001).
// 365.25 and 30.6001 are exact decimal fractions, so the products are computed
// as (Y - L) * 36525 / 100 and (month + 1 + 12 L) * 306001 / 10000, where C++
// division truncates toward zero as trunc does. The result is the true MJD from
// 1 January 1900 to 28 February 2100; from 1 March 2100 on it runs one day
// ahead, since the formula counts 2100 as a leap year.
[[nodiscard]] constexpr std::int32_t modifiedJulianDay(int year, int month, int day) {
    // 64 bits, so that no year of a std::tm overflows the products.
    const std::int64_t y = std::int64_t{year} - 1900;
    const std::int64_t l = (month == 1 || month == 2) ? 1 : 0;
    return static_cast<std::int32_t>(14956 + day + (y - l) * 36525 / 100 +
                                     (month + 1 + 12 * l) * 306001 / 10000);
}

// The date word the encoder expects: 2 x MJD modulo 65536, that is the MJD's
// low 15 bits shifted left by one. MJD bit 15 and above are not sent.
[[nodiscard]] constexpr std::uint16_t dateWord(std::int32_t mjd) {
    return static_cast<std::uint16_t>(static_cast<std::uint32_t>(mjd) << 1);
}

// The local offset in half hours, rounded to the nearest half hour with halves
// away from zero (UTC+5:45 gives 12, UTC-0:15 gives -1), limited to -128..127.
[[nodiscard]] constexpr std::int8_t offsetHalfHours(long offsetSeconds) {
    constexpr long kHalfHour = 30 * 60;
    // Limited first, so that no magnitude overflows; the rounding below then
    // stays within -128..127.
    const long limited = std::clamp(offsetSeconds, -128 * kHalfHour, 127 * kHalfHour);
    // Division truncates toward zero: adding half a step away from zero first
    // rounds halves away from zero.
    return static_cast<std::int8_t>((limited + (limited < 0 ? -kHalfHour : kHalfHour) / 2) /
                                    kHalfHour);
}

// The five bytes of the clock command after its command byte.
struct ClockBytes {
    std::uint8_t dateHigh{0};  // date word / 256
    std::uint8_t dateLow{0};   // date word % 256
    std::uint8_t hour{0};      // UTC, 0 to 23
    std::uint8_t minute{0};    // UTC, 0 to 59
    std::uint8_t offset{0};    // offsetHalfHours() as a two's complement byte

    bool operator==(const ClockBytes&) const = default;
};

// The clock command's bytes for a reading of the computer's clock: the date
// word of the UTC date, the UTC hour and minute, the offset in half hours.
[[nodiscard]] ClockBytes clockBytes(const platform::ClockReading& reading);

// The same at `instant` in the local time zone (TZ honoured), and now.
[[nodiscard]] ClockBytes clockBytesAt(std::time_t instant);
[[nodiscard]] ClockBytes clockBytesNow();

// The pause between the parts of the clock command; tests pass one that records it.
using Pause = std::function<void(std::chrono::milliseconds)>;
void sleepFor(std::chrono::milliseconds duration);

// Sends the clock command over an open connection, through the encoder library's byte write
// and its clock-time call: the command byte, a pause, the date word high byte first, a
// pause, then hour, minute and offset.
void sendClock(EncoderLibrary& library, const ClockBytes& bytes, const Pause& pause = sleepFor);

// "Обновить": one connection (withConnection) that sends the clock command.
ConnectionOutcome setClock(EncoderLibrary& library, const ClockBytes& bytes, const Notices& notices,
                           const Pause& pause = sleepFor);

}  // namespace kem::encoder
