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

#include "byte_protocol.h"
#include "connection.h"
#include "date_word.h"
#include "timezone.h"

namespace kem::encoder {

class EncoderLibrary;

// The command byte that opens the clock command.
inline constexpr std::uint8_t kClockCommand = protocol::byte(protocol::Command::Clock);
// The encoder's pause after the command byte and after the date word.
inline constexpr std::chrono::milliseconds kClockPause{5};

using protocol::dateWord;
using protocol::modifiedJulianDay;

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

// The clock command carries no seconds: sent at hh:mm:30 it sets a clock 30 s slow. The wait
// for the next whole minute after `now`, so that the command goes out as the minute begins;
// nothing within the first second of a minute (a timer that fires on the minute, a little
// late, sends at once).
[[nodiscard]] std::chrono::milliseconds untilNextMinute(std::chrono::system_clock::time_point now);

// The pause between the parts of the clock command; tests pass one that records it.
using Pause = std::function<void(std::chrono::milliseconds)>;
void sleepFor(std::chrono::milliseconds duration);

// Sends the clock command over an open connection, through the encoder library's byte write
// and its clock-time call: the command byte, a pause, the date word high byte first, a
// pause, then hour, minute and offset. Returns whether every write succeeded.
[[nodiscard]] bool sendClock(EncoderLibrary& library, const ClockBytes& bytes,
                             const Pause& pause = sleepFor);

// "Обновить": one connection (withConnection) that sends the clock command.
ConnectionOutcome setClock(EncoderLibrary& library, const ClockBytes& bytes, const Notices& notices,
                           const Pause& pause = sleepFor);

}  // namespace kem::encoder
