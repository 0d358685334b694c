// Where the MPX samples come from: a WAV file (16-bit PCM or 32-bit float, the first channel),
// raw signed 16-bit little-endian mono samples on standard input, or a sound card's capture
// (`alsa:DEVICE`, Linux only).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kem::receiver {

// A WAV file's sample layout, as its header gives it.
struct WavFormat {
    std::uint32_t rate = 0;
    unsigned channels = 0;
    bool float32 = false;    // else 16-bit PCM
    std::size_t dataAt = 0;  // where the samples begin
    std::uint64_t dataBytes = 0;
};

// Reads a RIFF WAVE header from the start of `bytes` (at least up to the data chunk's header).
// Throws std::runtime_error naming what is wrong: no RIFF WAVE, no data, another sample format.
[[nodiscard]] WavFormat parseWavHeader(const std::string& bytes);

// Channel `channel` of the interleaved little-endian frames in `bytes`, full scale +-1.0.
// Throws std::runtime_error when the bytes are no whole number of frames.
[[nodiscard]] std::vector<float> framesChannel(const std::string& bytes, unsigned channels,
                                               bool float32, unsigned channel);

class SampleSource {
public:
    virtual ~SampleSource() = default;
    [[nodiscard]] virtual std::uint32_t rate() const = 0;
    // Replaces `out` with the next samples, at most `most`; empty at the end. Throws
    // std::runtime_error when reading fails.
    virtual void read(std::vector<float>& out, std::size_t most) = 0;
};

// `input`: a WAV file's path, "-" for standard input (then `rate` is needed), or alsa:DEVICE
// (then `rate` or 192000). Throws std::runtime_error with a message for a person.
[[nodiscard]] std::unique_ptr<SampleSource> openSampleSource(const std::string& input,
                                                             std::optional<std::uint32_t> rate);

inline constexpr std::uint32_t kDefaultCaptureRate = 192'000;

}  // namespace kem::receiver
