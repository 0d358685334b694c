/*
 * Turns an input string into a stream of mono float samples. openSampleSource picks a capture
 * device, standard input or a WAV file; for the last, parseWavHeader finds the layout and the data
 * offset from which a StreamSource then reads. StreamSource pulls bytes through C stdio and keeps
 * the tail of a split frame for its next read. sampleAt does the conversion both there and in
 * framesChannel.
 */
#include "sample_source.h"

#include <bit>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <stdexcept>

#include "capture.h"

namespace kem::receiver {
namespace {

// Samples read from a file or a pipe in one go.
constexpr std::size_t kChunkFrames = 16384;
// A WAV header larger than this is no header.
constexpr std::size_t kMaxHeader = 1 << 16;

// Built byte by byte, so the host's byte order does not matter: 00 EE 02 00 gives 0x2EE00, which
// is 192000. `size` must be at most 4, or the shift would pass 32 bits.
std::uint32_t readLe(const std::string& bytes, std::size_t at, int size) {
    if (at + static_cast<std::size_t>(size) > bytes.size())
        throw std::runtime_error("WAV file cut short");
    std::uint32_t value = 0;
    for (int i = 0; i < size; ++i)
        value |= static_cast<std::uint32_t>(
                     static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]))
                 << (8 * i);
    return value;
}

// The caller must have 2 or 4 readable bytes at `p`. Dividing by 32767 makes FF 7F exactly 1.0, so
// the lowest code, -32768, comes out just below -1.0.
float sampleAt(const char* p, bool float32) {
    std::uint32_t value = 0;
    const int size = float32 ? 4 : 2;
    for (int i = 0; i < size; ++i)
        value |= static_cast<std::uint32_t>(static_cast<unsigned char>(p[i])) << (8 * i);
    if (float32)
        return std::bit_cast<float>(value);
    return static_cast<float>(static_cast<std::int16_t>(value)) / 32767.0F;
}

// Frames from a byte stream; `left` bytes of samples at most (a WAV's data size).
class StreamSource final : public SampleSource {
public:
    StreamSource(std::FILE* file, bool owned, std::uint32_t rate, unsigned channels, bool float32,
                 std::uint64_t left)
        : file_(file),
          owned_(owned),
          rate_(rate),
          channels_(channels),
          float32_(float32),
          left_(left) {}
    ~StreamSource() override {
        if (owned_)
            std::fclose(file_);
    }
    // A copy would close an owned file a second time.
    StreamSource(const StreamSource&) = delete;
    StreamSource& operator=(const StreamSource&) = delete;

    [[nodiscard]] std::uint32_t rate() const override { return rate_; }

    void read(std::vector<float>& out, std::size_t most) override {
        out.clear();
        const std::size_t frame = (float32_ ? 4 : 2) * channels_;
        std::size_t want = std::min(most, kChunkFrames) * frame;
        // Near the end only whole frames are asked for: 8 bytes when 10 are left and a frame is 4.
        // It also keeps `got` within `left_`, which is unsigned and would wrap below zero.
        if (static_cast<std::uint64_t>(want) > left_)
            want = static_cast<std::size_t>(left_ / frame * frame);
        buffer_.resize(carry_.size() + want);
        std::memcpy(buffer_.data(), carry_.data(), carry_.size());
        const std::size_t got = std::fread(buffer_.data() + carry_.size(), 1, want, file_);
        // Bytes that came before an error are still delivered. Nothing read and no error is the
        // end, and `out` stays empty.
        if (got == 0 && std::ferror(file_))
            throw std::runtime_error("cannot read the samples");
        left_ -= got;
        const std::size_t total = carry_.size() + got;
        const std::size_t frames = total / frame;
        // With 4-byte frames and 10 bytes in hand, two frames go out and 2 bytes wait for the next
        // call.
        carry_.assign(buffer_.data() + frames * frame, total - frames * frame);
        out.resize(frames);
        for (std::size_t i = 0; i < frames; ++i)
            out[i] = sampleAt(buffer_.data() + i * frame, float32_);
    }

private:
    std::FILE* file_;
    bool owned_;
    std::uint32_t rate_;
    unsigned channels_;
    bool float32_;
    std::uint64_t left_;
    std::string buffer_;
    std::string carry_;  // the start of a frame a read cut
};

}  // namespace

WavFormat parseWavHeader(const std::string& bytes) {
    if (bytes.size() < 12 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 4, "WAVE") != 0)
        throw std::runtime_error("no RIFF WAVE header");
    std::size_t at = 12;
    WavFormat format;
    std::uint32_t code = 0;
    std::uint32_t bits = 0;
    bool haveFormat = false;
    while (at + 8 <= bytes.size()) {
        const std::string id = bytes.substr(at, 4);
        const std::uint32_t size = readLe(bytes, at + 4, 4);
        const std::size_t body = at + 8;
        if (id == "fmt ") {
            code = readLe(bytes, body, 2);
            format.channels = readLe(bytes, body + 2, 2);
            format.rate = readLe(bytes, body + 4, 4);
            bits = readLe(bytes, body + 14, 2);
            if (code == 0xFFFE && size >= 40)  // WAVE_FORMAT_EXTENSIBLE: the sub-format's code
                code = readLe(bytes, body + 24, 2);
            haveFormat = true;
        } else if (id == "data") {
            if (!haveFormat)
                throw std::runtime_error("WAV data before its format");
            format.float32 = code == 3 && bits == 32;
            if (!(format.float32 || (code == 1 && bits == 16)) || format.channels == 0)
                throw std::runtime_error("WAV samples neither 16-bit PCM nor 32-bit float");
            format.dataAt = body;
            format.dataBytes = size;
            return format;
        }
        // Chunks are padded to an even length and `size` leaves the pad byte out. A 16-byte format
        // chunk with its body at 20 puts the next chunk at 36.
        at = body + size + (size & 1U);
    }
    throw std::runtime_error("WAV file without data");
}

std::vector<float> framesChannel(const std::string& bytes, unsigned channels, bool float32,
                                 unsigned channel) {
    const std::size_t width = float32 ? 4 : 2;
    const std::size_t frame = width * channels;
    // The zero test must come first: `frame` would be 0 and the remainder would divide by it.
    if (channels == 0 || channel >= channels || bytes.size() % frame != 0)
        throw std::runtime_error("not a whole number of frames");
    std::vector<float> out(bytes.size() / frame);
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = sampleAt(bytes.data() + i * frame + channel * width, float32);
    return out;
}

std::unique_ptr<SampleSource> openSampleSource(const std::string& input,
                                               std::optional<std::uint32_t> rate) {
    if (input.starts_with("alsa:")) {
        if (input.size() == 5)
            throw std::runtime_error("alsa: needs a device name, such as alsa:default");
        return openCapture(input.substr(5), rate.value_or(kDefaultCaptureRate));
    }
    if (input == "-") {
        if (!rate)
            throw std::runtime_error("samples on standard input need --rate");
        binaryStandardInput();
        // Not owned, so stdin stays open; the huge limit lets it run to the end of input.
        return std::make_unique<StreamSource>(stdin, false, *rate, 1, false, UINT64_MAX);
    }
    std::FILE* file = std::fopen(input.c_str(), "rb");
    if (!file)
        throw std::runtime_error("cannot open " + input);
    std::string head(kMaxHeader, '\0');
    // Cut to what was really read, so that the parser's bounds checks hold for a short file.
    head.resize(std::fread(head.data(), 1, head.size(), file));
    WavFormat format;
    try {
        format = parseWavHeader(head);
    } catch (const std::runtime_error& error) {
        std::fclose(file);
        throw std::runtime_error(input + ": " + error.what());
    }
    // Reading the head may have gone past the first samples, so go back to them. The header gives
    // the rate here; the `rate` argument is not used.
    if (std::fseek(file, static_cast<long>(format.dataAt), SEEK_SET) != 0) {
        std::fclose(file);
        throw std::runtime_error("cannot read " + input);
    }
    return std::make_unique<StreamSource>(file, true, format.rate, format.channels, format.float32,
                                          format.dataBytes);
}

}  // namespace kem::receiver
