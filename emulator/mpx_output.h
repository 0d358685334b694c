// Where the RDS signal goes (--mpx): a WAV file, standard output or a sound card through ALSA.
// Written only when poll() finds the destination ready, like the group stream's other outputs.
#pragma once

#include <poll.h>

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "mpx_modulator.h"

namespace kem::emulator {

class MpxOutput {
public:
    // A sound card may poll more than one descriptor.
    static constexpr std::size_t kMaxPollFds = 4;

    virtual ~MpxOutput() = default;

    // Whether the destination's own clock paces the signal (a sound card), rather than the
    // emulator's.
    [[nodiscard]] virtual bool clocked() const = 0;
    // Frames handed over that the destination has not taken yet.
    [[nodiscard]] virtual std::size_t pendingFrames() const = 0;
    // Whole frames in the output's format.
    virtual void append(std::string_view frames) = 0;
    // Fills kMaxPollFds entries, fd -1 where nothing waits.
    virtual void preparePoll(pollfd* fds) const = 0;
    // Writes what the destination takes now. False when it failed; the reason is on standard
    // error.
    virtual bool afterPoll(const pollfd* fds) = 0;
};

struct MpxDestination {
    std::string name;  // a WAV file's path, "-" or "alsa:DEVICE"
    SampleFormat format = SampleFormat::S16;
    unsigned channels = 1;
    std::uint32_t rate = kDefaultMpxRate;
    std::optional<std::uint64_t> frames;  // all that will be written, when known
};

// Each throws std::runtime_error with a message for the user when the destination can't be
// opened. A WAV file is never written through a symbolic link; its sizes are completed when
// the output is destroyed.
[[nodiscard]] std::unique_ptr<MpxOutput> openWavOutput(const MpxDestination& destination);
[[nodiscard]] std::unique_ptr<MpxOutput> openStandardOutput(const MpxDestination& destination);
[[nodiscard]] std::unique_ptr<MpxOutput> openAlsaOutput(const MpxDestination& destination);

// The signal as the group stream makes it: each group modulated, in the destination's format,
// up to the number of frames asked for.
class MpxStream {
public:
    // `seconds`: of signal, after which the stream is complete. Throws std::runtime_error.
    MpxStream(const MpxDestination& destination, const MpxSettings& settings,
              std::optional<double> seconds);

    [[nodiscard]] bool clocked() const { return output_->clocked(); }
    // Modulates the group and hands its samples over. `realTime`: the emulator's clock paces
    // the stream, and samples a destination doesn't take in time are dropped.
    void take(const Group& group, bool realTime);
    // Whether the stream should have another group now; `fast`: as fast as the destination
    // takes it.
    [[nodiscard]] bool wantsGroups(bool fast) const;
    // Every frame asked for is made.
    [[nodiscard]] bool complete() const;
    // The destination took every frame handed over.
    [[nodiscard]] bool idle() const { return output_->pendingFrames() == 0; }
    void preparePoll(pollfd* fds) const { output_->preparePoll(fds); }
    [[nodiscard]] bool afterPoll(const pollfd* fds) { return output_->afterPoll(fds); }

private:
    MpxDestination destination_;
    MpxModulator modulator_;
    std::unique_ptr<MpxOutput> output_;
    std::optional<std::uint64_t> limit_;  // frames
    std::uint64_t handedOver_ = 0;        // frames
    std::size_t groupFrames_;
    std::vector<float> samples_;  // reused, so that a group costs no allocation
    std::string frames_;
    bool dropping_ = false;
    std::optional<double> firstTake_;  // monotonic seconds of the first group taken
};

}  // namespace kem::emulator
