// The byte protocol's commands that the signal tests send the emulator before they decode its
// MPX: PI D3C4, PTY 5, TP, no TA, speech, DI stereo and artificial head, 97.5 and 89.5 MHz and a
// filler, the PS stepping 3 characters every 2 s through the text, the text on air, and the
// clock: 2025-03-30 (MJD 60764) 21:30 UTC, offset +1 h.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kem::test {

inline const std::string kMpxText = "KEM RADIO ON AIR";

inline const std::vector<std::uint8_t> kMpxSettings = [] {
    std::vector<std::uint8_t> bytes = {
        53, 0xD3, 0xC4, 64,  5,  61, 1,  62, 0,  63,
        0,  68,   1,    67,  1,  66, 0,  65, 0,  54,
        2,  100,  20,   224, 58, 2,  59, 3,  55, static_cast<std::uint8_t>(kMpxText.size())};
    for (const char c : kMpxText)
        bytes.push_back(static_cast<std::uint8_t>(c));
    for (const std::uint8_t b : {60, 52, 0xDA, 0xB8, 21, 30, 2})
        bytes.push_back(b);
    return bytes;
}();

}  // namespace kem::test
