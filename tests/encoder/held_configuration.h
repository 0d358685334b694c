// What an encoder answers that took the station of the read-back tests: PI C201, PS "KEM FM",
// TP on, music off, PTY 10, stereo, AF 87.6 and 101.5 MHz, the RadioText "Hello".
#pragma once

#include <cstdint>
#include <vector>

#include "encoder_library.h"

namespace kem::encoder {

inline EncoderConfiguration heldConfiguration() {
    EncoderConfiguration held;
    held.pi = 0xC201;
    held.ps = "KEM FM  ";
    held.tp = true;
    held.ta = false;
    held.ms = false;
    held.pty = 10;
    held.di = 0x01;
    held.af = std::vector<std::uint8_t>{1, 140};
    held.radioText = "Hello";
    return held;
}

}  // namespace kem::encoder
