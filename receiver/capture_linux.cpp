// Capture through ALSA's library: mono 32-bit float at the rate asked for, blocking reads of a
// tenth of a second at most, an overrun reported by the caller's gap and the card started again.
#include <alsa/asoundlib.h>

#include <cstdio>
#include <memory>
#include <stdexcept>

#include "capture.h"

namespace kem::receiver {
namespace {

constexpr unsigned kLatencyMicroseconds = 100'000;

struct PcmClose {
    void operator()(snd_pcm_t* pcm) const { snd_pcm_close(pcm); }
};
using Pcm = std::unique_ptr<snd_pcm_t, PcmClose>;

// ALSA's library prints its own lines on standard error; the receiver says what failed itself.
void quiet(const char*, int, const char*, int, const char*, ...) {}

class AlsaCapture final : public SampleSource {
public:
    AlsaCapture(const std::string& device, std::uint32_t rate) : rate_(rate) {
        snd_lib_error_set_handler(quiet);
        snd_pcm_t* pcm = nullptr;
        // Opened without waiting for a card another program holds, then read blocking.
        int error = snd_pcm_open(&pcm, device.c_str(), SND_PCM_STREAM_CAPTURE, SND_PCM_NONBLOCK);
        if (error < 0)
            throw std::runtime_error("cannot open sound card " + device + ": " +
                                     snd_strerror(error));
        pcm_.reset(pcm);
        snd_pcm_nonblock(pcm, 0);
        // No resampling: the card takes the rate asked for, or the receiver does not start.
        error = snd_pcm_set_params(pcm, SND_PCM_FORMAT_FLOAT_LE, SND_PCM_ACCESS_RW_INTERLEAVED, 1,
                                   rate, 0, kLatencyMicroseconds);
        if (error < 0)
            throw std::runtime_error("sound card " + device + " does not capture " +
                                     std::to_string(rate) +
                                     " samples a second: " + snd_strerror(error));
    }

    [[nodiscard]] std::uint32_t rate() const override { return rate_; }

    void read(std::vector<float>& out, std::size_t most) override {
        out.resize(std::min<std::size_t>(most, rate_ / 10));
        snd_pcm_sframes_t got = snd_pcm_readi(pcm_.get(), out.data(), out.size());
        if (got == -EPIPE || got == -ESTRPIPE) {
            snd_pcm_prepare(pcm_.get());
            got = snd_pcm_readi(pcm_.get(), out.data(), out.size());
        }
        if (got < 0)
            throw std::runtime_error(std::string("capture failed: ") +
                                     snd_strerror(static_cast<int>(got)));
        out.resize(static_cast<std::size_t>(got));
    }

private:
    std::uint32_t rate_;
    Pcm pcm_;
};

}  // namespace

std::unique_ptr<SampleSource> openCapture(const std::string& device, std::uint32_t rate) {
    return std::make_unique<AlsaCapture>(device, rate);
}

void binaryStandardInput() {}

}  // namespace kem::receiver
