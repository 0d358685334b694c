#include "clock.h"

#include <thread>

#include "encoder_library.h"

namespace kem::encoder {

ClockBytes clockBytes(const platform::ClockReading& reading) {
    const platform::UtcDateTime& utc = reading.utc;
    const std::uint16_t word = dateWord(modifiedJulianDay(utc.year, utc.month, utc.day));
    ClockBytes bytes;
    bytes.dateHigh = static_cast<std::uint8_t>(word >> 8);
    bytes.dateLow = static_cast<std::uint8_t>(word & 0xFF);
    bytes.hour = static_cast<std::uint8_t>(utc.hour);
    bytes.minute = static_cast<std::uint8_t>(utc.minute);
    bytes.offset = static_cast<std::uint8_t>(offsetHalfHours(reading.offsetSeconds));
    return bytes;
}

ClockBytes clockBytesAt(std::time_t instant) {
    return clockBytes(platform::readClock(instant));
}

ClockBytes clockBytesNow() {
    return clockBytes(platform::readClockNow());
}

std::chrono::milliseconds untilNextMinute(std::chrono::system_clock::time_point now) {
    using std::chrono::milliseconds;
    const milliseconds intoMinute =
        std::chrono::duration_cast<milliseconds>(now.time_since_epoch()) % std::chrono::minutes(1);
    if (intoMinute < std::chrono::seconds(1))
        return milliseconds(0);
    return std::chrono::minutes(1) - intoMinute;
}

void sleepFor(std::chrono::milliseconds duration) {
    std::this_thread::sleep_for(duration);
}

bool sendClock(EncoderLibrary& library, const ClockBytes& bytes, const Pause& pause) {
    WriteResults results;
    results += library.rdsWrByte(kClockCommand);
    pause(kClockPause);
    results += library.rdsWrByte(bytes.dateHigh);
    results += library.rdsWrByte(bytes.dateLow);
    pause(kClockPause);
    results += library.rdsTime(bytes.hour, bytes.minute, bytes.offset);
    return results.allSucceeded();
}

ConnectionOutcome setClock(EncoderLibrary& library, const ClockBytes& bytes, const Notices& notices,
                           const Pause& pause) {
    return withConnection(library, notices, [&] { return sendClock(library, bytes, pause); });
}

}  // namespace kem::encoder
