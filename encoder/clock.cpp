#include "clock.h"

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

void sendClock(const ClockBytes& bytes, ClockLink& link) {
    link.writeByte(kClockCommand);
    link.pause(kClockPause);
    link.writeByte(bytes.dateHigh);
    link.writeByte(bytes.dateLow);
    link.pause(kClockPause);
    link.sendTime(bytes.hour, bytes.minute, bytes.offset);
}

}  // namespace kem::encoder
