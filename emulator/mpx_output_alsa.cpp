// The signal to a sound card through ALSA's library, whose clock paces it. The card is opened
// non-blocking and written only when its poll descriptors say it takes more; an underrun is
// reported and the card started again, never a reason to stop.
#include <alsa/asoundlib.h>
#include <time.h>

#include <cstdio>
#include <memory>
#include <stdexcept>

#include "mpx_output.h"

namespace kem::emulator {
namespace {

// The card's buffer: short, so that a change reaches the air soon; long enough that a busy
// machine seldom lets it run dry.
constexpr unsigned kLatencyMicroseconds = 40'000;
// Underruns are reported at most this often.
constexpr double kReportEverySeconds = 1.0;

struct PcmClose {
    void operator()(snd_pcm_t* pcm) const { snd_pcm_close(pcm); }
};
using Pcm = std::unique_ptr<snd_pcm_t, PcmClose>;

// ALSA's library prints its own lines on standard error; the emulator says what failed itself.
void quiet(const char*, int, const char*, int, const char*, ...) {}

double now() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

class AlsaOutput final : public MpxOutput {
public:
    explicit AlsaOutput(const MpxDestination& destination)
        : device_(destination.name.substr(5)),
          frameBytes_(bytesPerSample(destination.format) * destination.channels) {
        snd_lib_error_set_handler(quiet);
        snd_pcm_t* pcm = nullptr;
        int error = snd_pcm_open(&pcm, device_.c_str(), SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK);
        if (error < 0)
            throw std::runtime_error("cannot open sound card " + device_ + ": " +
                                     snd_strerror(error));
        pcm_.reset(pcm);
        const snd_pcm_format_t format = destination.format == SampleFormat::S16
                                            ? SND_PCM_FORMAT_S16_LE
                                            : SND_PCM_FORMAT_FLOAT_LE;
        // No resampling: the card plays the rate asked for, or the emulator refuses to start.
        error = snd_pcm_set_params(pcm, format, SND_PCM_ACCESS_RW_INTERLEAVED, destination.channels,
                                   destination.rate, 0, kLatencyMicroseconds);
        if (error < 0)
            throw std::runtime_error("sound card " + device_ + " does not play " +
                                     std::to_string(destination.rate) + " samples a second, " +
                                     std::to_string(destination.channels) + " channel(s) of " +
                                     (destination.format == SampleFormat::S16 ? "s16" : "f32") +
                                     ": " + snd_strerror(error));
        const int count = snd_pcm_poll_descriptors_count(pcm);
        if (count < 1 || static_cast<std::size_t>(count) > kMaxPollFds)
            throw std::runtime_error("sound card " + device_ + " has " + std::to_string(count) +
                                     " poll descriptors, which the emulator can't wait on");
        pollCount_ = static_cast<unsigned>(count);
    }

    ~AlsaOutput() override {
        // What the card took plays out (its short buffer); what it had not taken at a stop is
        // dropped.
        snd_pcm_nonblock(pcm_.get(), 0);
        snd_pcm_drain(pcm_.get());
    }
    AlsaOutput(const AlsaOutput&) = delete;
    AlsaOutput& operator=(const AlsaOutput&) = delete;

    [[nodiscard]] bool clocked() const override { return true; }
    [[nodiscard]] std::size_t pendingFrames() const override {
        return (buffer_.size() - start_) / frameBytes_;
    }
    void append(std::string_view frames) override { buffer_.append(frames); }

    void preparePoll(pollfd* fds) const override {
        for (std::size_t i = 0; i < kMaxPollFds; ++i)
            fds[i] = {-1, 0, 0};
        if (pendingFrames() > 0)
            snd_pcm_poll_descriptors(pcm_.get(), fds, pollCount_);
    }

    bool afterPoll(const pollfd* fds) override {
        if (fds[0].fd < 0)
            return true;
        unsigned short events = 0;
        // The card's own reading of its descriptors' events.
        snd_pcm_poll_descriptors_revents(pcm_.get(), const_cast<pollfd*>(fds), pollCount_, &events);
        if ((events & (POLLOUT | POLLERR)) == 0)
            return true;
        return writeSome();
    }

private:
    bool writeSome() {
        while (pendingFrames() > 0) {
            const snd_pcm_sframes_t n =
                snd_pcm_writei(pcm_.get(), buffer_.data() + start_, pendingFrames());
            if (n >= 0) {
                start_ += static_cast<std::size_t>(n) * frameBytes_;
                continue;
            }
            if (n == -EAGAIN)
                break;
            if (n == -EPIPE || n == -ESTRPIPE) {
                reportUnderrun();
                if (const int error = snd_pcm_prepare(pcm_.get()); error < 0)
                    return failed(error);
                continue;
            }
            return failed(static_cast<int>(n));
        }
        if (start_ == buffer_.size()) {
            buffer_.clear();
            start_ = 0;
        } else if (start_ > buffer_.size() / 2) {
            buffer_.erase(0, start_);
            start_ = 0;
        }
        return true;
    }

    void reportUnderrun() {
        ++underruns_;
        const double t = now();
        if (t - reportedAt_ < kReportEverySeconds)
            return;
        reportedAt_ = t;
        std::fprintf(stderr, "rds-emulator: sound card %s ran dry (underrun %llu); playing on\n",
                     device_.c_str(), static_cast<unsigned long long>(underruns_));
    }

    bool failed(int error) {
        std::fprintf(stderr, "rds-emulator: sound card %s failed: %s\n", device_.c_str(),
                     snd_strerror(error));
        return false;
    }

    std::string device_;
    std::size_t frameBytes_;
    Pcm pcm_;
    unsigned pollCount_ = 0;
    std::string buffer_;
    std::size_t start_ = 0;
    std::uint64_t underruns_ = 0;
    double reportedAt_ = -kReportEverySeconds;
};

}  // namespace

std::unique_ptr<MpxOutput> openAlsaOutput(const MpxDestination& destination) {
    return std::make_unique<AlsaOutput>(destination);
}

}  // namespace kem::emulator
