// Waiting for a serial port's output to reach the line before it is closed.
#pragma once

#include <chrono>
#include <cstdint>

namespace kem::rds {

// Waits until the bytes queued on the port `handle` have been transmitted, at most the
// time they need at `baud` (10 bits a byte) plus `slack`. When they haven't by then (a line held by
// flow control, a stalled adapter), discards them, so that closing the port can't block. Returns
// true when drained.
bool drainOrDiscardOutput(std::intptr_t handle, std::int32_t baud, std::chrono::milliseconds slack);

}  // namespace kem::rds
