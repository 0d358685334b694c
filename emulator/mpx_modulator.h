// The RDS signal as a transmitter's exciter takes it at its MPX input (IEC 62106 / EN 50067):
// the group stream's bits, differentially coded, as shaped biphase symbols on a suppressed
// 57 kHz subcarrier locked to the third harmonic of the 19 kHz stereo pilot, with or without
// that pilot. Plain C++ without I/O: samples in, samples out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "group_generator.h"

namespace kem::emulator {

// A level is the peak deviation of its component in kHz of a +-75 kHz system; a full-scale
// sample (+-1.0) stands for +-75 kHz.
inline constexpr double kFullScaleKhz = 75.0;
inline constexpr double kMinRdsKhz = 1.0;  // IEC 62106: +-1.0 to +-7.5 kHz, 2.0 recommended
inline constexpr double kMaxRdsKhz = 7.5;
inline constexpr double kDefaultRdsKhz = 2.0;
inline constexpr double kMinPilotKhz = 1.0;
inline constexpr double kMaxPilotKhz = 10.0;
inline constexpr double kDefaultPilotKhz = 6.75;  // 9% of the deviation, a common setting
inline constexpr std::uint32_t kMinMpxRate = 128'000;
inline constexpr std::uint32_t kMaxMpxRate = 384'000;
inline constexpr std::uint32_t kDefaultMpxRate = 192'000;
inline constexpr double kPilotHz = 19'000.0;
inline constexpr double kSubcarrierHz = 3 * kPilotHz;
inline constexpr double kRdsBitsPerSecond = kSubcarrierHz / 48;

enum class SampleFormat : std::uint8_t { S16, F32 };  // little-endian, as sound cards take them

struct MpxSettings {
    std::uint32_t rate = kDefaultMpxRate;
    double rdsKhz = kDefaultRdsKhz;
    std::optional<double> pilotKhz;  // none: no pilot
};

class MpxModulator {
public:
    // Precomputes the symbol shapes and the carrier; throws std::invalid_argument when a value
    // is out of its range.
    explicit MpxModulator(const MpxSettings& settings);

    // Puts the group's 104 bits on air (block C' for a version B group) and appends to `out`
    // the samples that no later bit changes any more: the signal runs some bits behind.
    void addGroup(const Group& group, std::vector<float>& out);
    // The same for the `count` low bits of `bits`, most significant first.
    void addBits(std::uint32_t bits, int count, std::vector<float>& out);

    [[nodiscard]] std::uint32_t rate() const { return rate_; }
    // Samples appended so far.
    [[nodiscard]] std::uint64_t samplesMade() const { return emitted_; }
    // Samples a group adds, at most.
    [[nodiscard]] std::size_t maxGroupSamples() const;

private:
    void emitUpTo(std::uint64_t end, std::vector<float>& out);

    std::uint32_t rate_;
    // Bit k starts at sample k * rate / 1187.5 = k * bitStep_ / 2375 exactly.
    std::uint64_t bitStep_;
    std::uint32_t phases_;        // fractions of a sample a symbol may start at
    bool exactPhases_;            // phases_ divides every start exactly
    std::size_t symbolLength_;    // samples of one shaped symbol
    std::vector<float> symbols_;  // phases_ symbols of symbolLength_ samples, one after another
    // One period of the pilot and of the subcarrier scaled by their levels, as one phase
    // accumulator gives them sample by sample.
    std::vector<float> carrier_;
    std::vector<float> pilot_;
    bool hasPilot_;

    std::uint64_t bits_ = 0;     // bits put on air
    bool lastBit_ = false;       // differential coder: the previous output bit
    std::vector<float> sum_;     // overlapping symbols from sample emitted_ on
    std::uint64_t emitted_ = 0;  // samples before sum_[0], all appended
};

// Appends `samples` as interleaved frames of `channels` equal samples in `format`.
void appendFrames(std::string& out, const std::vector<float>& samples, SampleFormat format,
                  unsigned channels);

[[nodiscard]] constexpr std::size_t bytesPerSample(SampleFormat format) {
    return format == SampleFormat::S16 ? 2 : 4;
}

}  // namespace kem::emulator
