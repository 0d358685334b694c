// Waiting for a serial port's output to reach the line before it is closed.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>

namespace kem::rds {

// The time `bytes` take on a line at `baud`: 10 bits a byte (start, eight data, stop bits).
[[nodiscard]] inline std::chrono::milliseconds timeOnLine(std::size_t bytes, std::int32_t baud) {
    return std::chrono::milliseconds(static_cast<std::int64_t>(bytes) * 10'000 /
                                     std::max<std::int32_t>(baud, 1));
}

// Waits until the bytes queued on the port `handle` have been transmitted, at most the
// time they need at `baud` (10 bits a byte) plus `slack`. When they haven't by then (a line held by
// flow control, a stalled adapter), discards them, so that closing the port can't block. Returns
// true when drained.
bool drainOrDiscardOutput(std::intptr_t handle, std::int32_t baud, std::chrono::milliseconds slack);

}  // namespace kem::rds
