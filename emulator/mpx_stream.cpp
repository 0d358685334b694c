#include <time.h>

#include <cmath>
#include <cstdio>
#include <stdexcept>

#include "mpx_output.h"

namespace kem::emulator {
namespace {

// A sound card gets the next group once it holds less than this of the signal unwritten, so
// that a change reaches the air with the group after the one that is playing.
constexpr double kClockedAheadSeconds = 0.010;
// Made ahead in fast mode before the destination must take some.
constexpr double kFastAheadSeconds = 0.5;
// In real time, a destination that holds more than this unwritten loses what comes next.
constexpr double kRealTimeBacklogSeconds = 1.0;

// A sound card runs within a fraction of a per cent of its rate; a PCM without a clock (ALSA's
// null device, a file plugin over it) takes the signal as fast as it comes. The signal never
// runs further ahead of the emulator's clock than this, so that such a PCM gets real time.
constexpr double kClockSlack = 0.01;
constexpr double kClockAheadSeconds = 2.0;

double monotonic() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

std::unique_ptr<MpxOutput> openDestination(const MpxDestination& destination) {
    constexpr std::string_view kAlsa = "alsa:";
    if (destination.name == "-")
        return openStandardOutput(destination);
    if (destination.name.starts_with(kAlsa))
        return openAlsaOutput(destination);
    return openWavOutput(destination);
}

}  // namespace

MpxStream::MpxStream(const MpxDestination& destination, const MpxSettings& settings,
                     std::optional<double> seconds)
    : destination_(destination), modulator_(settings), groupFrames_(modulator_.maxGroupSamples()) {
    destination_.rate = settings.rate;
    if (seconds) {
        limit_ = static_cast<std::uint64_t>(std::llround(*seconds * settings.rate));
        destination_.frames = limit_;
    }
    output_ = openDestination(destination_);
    samples_.reserve(groupFrames_);
}

void MpxStream::take(const Group& group, bool realTime) {
    if (!firstTake_)
        firstTake_ = monotonic();
    samples_.clear();
    modulator_.addGroup(group, samples_);
    if (limit_ && handedOver_ + samples_.size() > *limit_)
        samples_.resize(static_cast<std::size_t>(*limit_ - handedOver_));
    const auto backlog = static_cast<std::size_t>(kRealTimeBacklogSeconds * destination_.rate);
    if (realTime && output_->pendingFrames() > backlog) {
        if (!dropping_)
            std::fputs("rds-emulator: the signal output is not read in time; signal dropped\n",
                       stderr);
        dropping_ = true;
        return;
    }
    dropping_ = false;
    frames_.clear();
    appendFrames(frames_, samples_, destination_.format, destination_.channels);
    output_->append(frames_);
    handedOver_ += samples_.size();
}

bool MpxStream::wantsGroups(bool fast) const {
    const double ahead = fast ? kFastAheadSeconds : kClockedAheadSeconds;
    if (complete() || static_cast<double>(output_->pendingFrames()) >= ahead * destination_.rate)
        return false;
    if (fast || !firstTake_)
        return true;
    const double elapsed = monotonic() - *firstTake_;
    return static_cast<double>(handedOver_) / destination_.rate <
           elapsed * (1 + kClockSlack) + kClockAheadSeconds;
}

bool MpxStream::complete() const {
    return limit_ && handedOver_ >= *limit_;
}

}  // namespace kem::emulator
