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

// The log takes at most this many bytes, and one last line that says so.
inline constexpr std::uint64_t kLogLimitBytes = std::uint64_t{4} << 20;
// A line repeated (time stamp aside) is written this many times in a row; further repeats are
// counted and their number written when another line comes.
inline constexpr std::uint64_t kRepeatsWritten = 3;

// Keeps the log bounded whatever clients send: garbage on the line gives a log line per byte.
class LogLimiter {
public:
    explicit LogLimiter(std::uint64_t limitBytes = kLogLimitBytes) : limit_(limitBytes) {}

    // The text to write for the event (empty, one or two lines).
    [[nodiscard]] std::string add(double stamp, std::string_view description);
    // The count of repeats still unwritten, at the end; empty when none.
    [[nodiscard]] std::string finish(double stamp);

private:
    [[nodiscard]] std::string within(double stamp, std::string_view description);
    [[nodiscard]] std::string owedRepeats(double stamp);

    std::uint64_t limit_;
    std::uint64_t written_ = 0;
    bool full_ = false;
    std::string last_;
    std::uint64_t repeats_ = 0;
};

// Bytes as lower-case hex digits with no separators; the empty text gives "".
[[nodiscard]] std::string hexBytes(std::string_view bytes);

// The whole state file, one `key=value` line per field.
[[nodiscard]] std::string formatStateFile(const EncoderState& state);

}  // namespace kem::emulator
