// The emulator's MPX signal as the tests read it: its samples from a WAV file or raw frames (by
// the product's reader), its groups by the product's receiver (receiver/), and what a
// transmitter engineer measures: levels, the subcarrier's phase against the pilot, the spectrum.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "rds_readback.h"

namespace kem::test {

struct MpxSignal {
    std::uint32_t rate = 0;
    unsigned channels = 0;
    std::vector<float> left;   // the first channel, full scale +-1.0
    std::vector<float> right;  // the second, when there is one
};

// A RIFF WAVE file of 16-bit PCM or 32-bit float samples. Throws std::runtime_error at
// anything else.
[[nodiscard]] MpxSignal parseWav(const std::string& bytes);
// Interleaved little-endian frames without a header.
[[nodiscard]] MpxSignal parseRawFrames(const std::string& bytes, std::uint32_t rate,
                                       unsigned channels, bool float32);

// A sine component a * sin(2 pi f t + phase), t = n / rate, found by correlation over the
// whole signal.
struct Tone {
    double amplitude = 0;
    double phaseDegrees = 0;
};
[[nodiscard]] Tone measureTone(const std::vector<float>& x, std::uint32_t rate, double hz);

// The phase of the 57 kHz subcarrier (as the sine above, modulo 180 degrees: the data's sign
// is unknown), from the signal alone.
[[nodiscard]] double recoverSubcarrierPhase(const std::vector<float>& x, std::uint32_t rate);

struct Demodulated {
    std::vector<RdsGroup> groups;  // groups whose four blocks all came without error
    std::size_t blocks = 0;        // blocks from the first found on
    std::size_t blocksLost = 0;    // of those, the ones with a wrong checkword
};
// The whole signal through the product's receiver, which finds the carrier itself.
[[nodiscard]] Demodulated demodulate(const std::vector<float>& x, std::uint32_t rate);

// The averaged power spectrum (Hann window, `size` a power of two) in bins of rate / size Hz.
[[nodiscard]] std::vector<double> powerSpectrum(const std::vector<float>& x, std::size_t size);

// `x` with every frequency moved up by `hz` (down when negative), as a carrier that many Hz off.
[[nodiscard]] std::vector<float> shiftedInFrequency(const std::vector<float>& x, std::uint32_t rate,
                                                    double hz);

}  // namespace kem::test
