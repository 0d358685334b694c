// What the emulator writes for people and tests to read: one log line per event, and the state
// file of `key=value` lines that a test parses.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "encoder_state.h"

namespace kem::emulator {

// Seconds with 6 decimals, as the log and the state file write every time stamp.
[[nodiscard]] std::string formatSeconds(double seconds);

// The proleptic Gregorian date of a Modified Julian Day, "YYYY-MM-DD".
[[nodiscard]] std::string isoDateOfMjd(std::uint32_t mjd);

// "<seconds> <description>\n".
[[nodiscard]] std::string formatLogLine(double stamp, std::string_view description);

// Bytes as lower-case hex digits with no separators; the empty text gives "".
[[nodiscard]] std::string hexBytes(std::string_view bytes);

// The whole state file, one `key=value` line per field.
[[nodiscard]] std::string formatStateFile(const EncoderState& state);

}  // namespace kem::emulator
