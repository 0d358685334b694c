// The signal into a WAV file or standard output: plain descriptors, written through the
// group stream's OutputSink when poll() finds them ready.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <optional>
#include <stdexcept>

#include "files.h"
#include "group_stream_posix.h"
#include "mpx_output.h"
#include "unique_handle.h"

namespace kem::emulator {
namespace {

// RIFF WAVE: format 1 is integer PCM, 3 IEEE float (which also wants a "fact" chunk).
constexpr std::uint16_t kWavPcm = 1;
constexpr std::uint16_t kWavFloat = 3;
// RIFF sizes are 32-bit fields, so this is the largest a header can state.
constexpr std::uint32_t kMaxChunk = std::numeric_limits<std::uint32_t>::max();

// Least significant byte first, whatever the machine's own order: 192000 (0x0002EE00) in 4 bytes
// gives 00 EE 02 00. With 2 bytes only the low 16 bits of the value are kept.
void putLe(std::string& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

struct WavLayout {
    std::string header;
    std::size_t riffSizeAt = 4;
    std::optional<std::size_t> factAt;  // the frame count of a float file
    std::size_t dataSizeAt = 0;
};

// The header's length depends on the sample format alone, never on the frame count, so one built
// later with the final count covers the first one exactly.
WavLayout wavHeader(const MpxDestination& d, std::uint64_t frames) {
    const bool isFloat = d.format == SampleFormat::F32;
    const auto sampleBytes = static_cast<std::uint32_t>(bytesPerSample(d.format));
    const std::uint32_t frameBytes = sampleBytes * d.channels;
    const std::uint64_t data = frames * frameBytes;
    // A size past the field's range stays at the maximum instead of wrapping to a small number.
    // Mono s16 at 192000 samples a second is 384000 bytes a second, which gets there after about
    // 3.1 hours.
    const auto clamp = [](std::uint64_t v) {
        return static_cast<std::uint32_t>(std::min<std::uint64_t>(v, kMaxChunk));
    };
    WavLayout layout;
    std::string& h = layout.header;
    const std::uint32_t fmtSize = isFloat ? 18 : 16;
    // What follows the RIFF size field, up to the samples: 4 + 24 + 8 = 36 bytes for PCM (a
    // 44-byte header), 4 + 26 + 12 + 8 = 50 for float (58 bytes).
    const std::uint32_t headerRest = 4 + (8 + fmtSize) + (isFloat ? 12 : 0) + 8;
    h += "RIFF";
    putLe(h, clamp(headerRest + data), 4);
    h += "WAVEfmt ";
    putLe(h, fmtSize, 4);
    putLe(h, isFloat ? kWavFloat : kWavPcm, 2);
    putLe(h, d.channels, 2);
    putLe(h, d.rate, 4);
    putLe(h, d.rate * frameBytes, 4);
    putLe(h, frameBytes, 2);
    putLe(h, sampleBytes * 8, 2);
    if (isFloat) {
        putLe(h, 0, 2);  // no extension
        h += "fact";
        putLe(h, 4, 4);
        layout.factAt = h.size();
        putLe(h, clamp(frames), 4);
    }
    h += "data";
    layout.dataSizeAt = h.size();
    putLe(h, clamp(data), 4);
    return layout;
}

class FdOutput : public MpxOutput {
public:
    FdOutput(int fd, const MpxDestination& destination)
        : sink_(fd), frameBytes_(bytesPerSample(destination.format) * destination.channels) {}

    [[nodiscard]] bool clocked() const override { return false; }
    // Counts everything still buffered, a WAV header included, in whole frames.
    [[nodiscard]] std::size_t pendingFrames() const override {
        return sink_.buffered() / frameBytes_;
    }
    void append(std::string_view frames) override {
        sink_.append(frames);
        written_ += frames.size();
    }
    void preparePoll(pollfd* fds) const override {
        // poll() skips a negative descriptor. A file is practically always writable, so asking
        // with nothing buffered would make the loop spin.
        fds[0] = {sink_.buffered() > 0 ? sink_.fd() : -1, POLLOUT, 0};
        for (std::size_t i = 1; i < kMaxPollFds; ++i)
            fds[i] = {-1, 0, 0};
    }
    bool afterPoll(const pollfd* fds) override {
        // An error or hang-up without POLLOUT also goes on to the write, which then gives the
        // reason in errno.
        if (fds[0].fd < 0 || fds[0].revents == 0)
            return true;
        if (sink_.writeSome())
            return true;
        std::fprintf(stderr, "rds-emulator: signal output failed: %s\n", std::strerror(errno));
        return false;
    }

protected:
    // Writes what is left, while the descriptor takes it.
    void flush() {
        // Stops on a failure and also when a write makes no progress; without the second test a
        // full non-blocking descriptor would keep this looping forever.
        while (sink_.buffered() > 0) {
            const std::size_t before = sink_.buffered();
            if (!sink_.writeSome() || sink_.buffered() == before)
                break;
        }
    }
    [[nodiscard]] std::uint64_t written() const { return written_; }

private:
    OutputSink sink_;
    std::size_t frameBytes_;
    std::uint64_t written_ = 0;  // bytes appended
};

class WavOutput final : public FdOutput {
public:
    // The base is built before fd_, so fd.get() is read while the parameter still holds the
    // descriptor.
    WavOutput(platform::UniqueHandle fd, const MpxDestination& destination)
        : FdOutput(fd.get(), destination), fd_(std::move(fd)), destination_(destination) {
        // With no known length the sizes start at 0. A known one is only a forecast, since a
        // stream may stop early or drop groups.
        const WavLayout layout = wavHeader(destination_, destination_.frames.value_or(0));
        headerBytes_ = layout.header.size();
        // Goes through append() like the samples, so written() includes it and the destructor has
        // to subtract headerBytes_.
        append(layout.header);
    }
    // Completes the sizes in the header with what was written.
    ~WavOutput() override {
        flush();
        const std::uint64_t frameBytes =
            bytesPerSample(destination_.format) * destination_.channels;
        const WavLayout layout = wavHeader(destination_, (written() - headerBytes_) / frameBytes);
        // pwrite() at offset 0 replaces the header in place, without touching the samples after
        // it.
        if (::pwrite(fd_.get(), layout.header.data(), layout.header.size(), 0) < 0)
            std::fprintf(stderr, "rds-emulator: cannot complete the WAV header: %s\n",
                         std::strerror(errno));
    }
    WavOutput(const WavOutput&) = delete;
    WavOutput& operator=(const WavOutput&) = delete;

private:
    platform::UniqueHandle fd_;
    MpxDestination destination_;
    std::size_t headerBytes_ = 0;
};

// Puts out bare samples with no header, so the reader must know format, channels and rate
// beforehand.
class StandardOutput final : public FdOutput {
public:
    explicit StandardOutput(const MpxDestination& destination)
        : FdOutput(STDOUT_FILENO, destination) {}
    // What is left at a stop is dropped: a reader that doesn't read would hold the stop up.
};

}  // namespace

std::unique_ptr<MpxOutput> openWavOutput(const MpxDestination& destination) {
    // An existing file is emptied here, before the first group is modulated.
    platform::UniqueHandle fd = platform::openRegularFile(
        destination.name,
        {.access = platform::FileAccess::Write, .create = true, .truncate = true});
    if (!fd.valid())
        throw std::runtime_error("cannot open " + destination.name + ": " +
                                 platform::openFailure(errno));
    return std::make_unique<WavOutput>(std::move(fd), destination);
}

std::unique_ptr<MpxOutput> openStandardOutput(const MpxDestination& destination) {
    return std::make_unique<StandardOutput>(destination);
}

}  // namespace kem::emulator
