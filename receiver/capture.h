// A sound card's capture, and standard input as bytes: each system's own file fills these
// (capture_linux.cpp by ALSA's library; capture_win32.cpp says there is none).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "sample_source.h"

namespace kem::receiver {

// Mono 32-bit float capture from `device` at `rate`. Throws std::runtime_error when the device
// can't be opened at that rate, or on a system without it.
[[nodiscard]] std::unique_ptr<SampleSource> openCapture(const std::string& device,
                                                        std::uint32_t rate);

// Standard input read as bytes, without any line-end translation.
void binaryStandardInput();

}  // namespace kem::receiver
