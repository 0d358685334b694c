#include "group_stream_posix.h"

#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace kem::emulator {
namespace {

// A regular file takes any write at once; a pipe or terminal that poll() called writable
// takes PIPE_BUF bytes without blocking.
constexpr std::size_t kFileChunk = 64 * 1024;
constexpr std::size_t kPipeChunk = PIPE_BUF;
// In fast mode, making groups pauses while an output holds this much unwritten.
constexpr std::size_t kFastBacklog = 64 * 1024;
// In real time, groups an output can't take are dropped beyond this, as air time can't wait.
constexpr std::size_t kRealTimeBacklog = 1024 * 1024;
// Groups made in one go in fast mode before the serial side is looked at again.
constexpr int kFastBatch = 4096;
// A real-time stream that fell further behind than this (the process was stopped, say) goes on
// from now rather than making up the lost groups in a burst.
constexpr double kMaxLagSeconds = 1.0;
constexpr double kSecondsPerGroup =
    static_cast<double>(kTicksPerGroup) / static_cast<double>(kTicksPerSecond);

std::size_t chunkFor(int fd) {
    struct stat info {};
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode))
        return kFileChunk;
    return kPipeChunk;
}

}  // namespace

OutputSink::OutputSink(int fd) : fd_(fd), chunk_(chunkFor(fd)) {}

bool OutputSink::writeSome() {
    if (buffered() == 0)
        return true;
    const std::size_t size = std::min(chunk_, buffered());
    for (;;) {
        const ssize_t n = ::write(fd_, buffer_.data() + start_, size);
        if (n >= 0) {
            start_ += static_cast<std::size_t>(n);
            break;
        }
        if (errno == EINTR)
            continue;
        return errno == EAGAIN || errno == EWOULDBLOCK;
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

GroupStream::GroupStream(const StreamConfig& config) : config_(config) {
    if (config_.groupsFd >= 0)
        groups_.emplace(config_.groupsFd);
    if (config_.monitorFd >= 0)
        monitorOut_.emplace(config_.monitorFd);
    if (config_.durationSeconds) {
        // The groups that start before the duration ends.
        groupLimit_ = static_cast<std::uint64_t>(
            std::ceil(*config_.durationSeconds * static_cast<double>(kTicksPerSecond) /
                      static_cast<double>(kTicksPerGroup)));
    }
    line_.reserve(kGroupLineLength);
}

void GroupStream::maybeStart(double now, bool lineIdle) {
    if (started_ || (config_.startOnClose && !(closeSeen_ && lineIdle)))
        return;
    started_ = true;
    startedAt_ = now;
}

void GroupStream::produce(const EncoderState& state, double now) {
    if (!started_ || failed_)
        return;
    if (outputsPace()) {
        for (int i = 0; i < kFastBatch && !limitReached() && outputsHaveRoom(); ++i) {
            const Ticks at = generator_.airTicks();
            emit(generator_.next(state), at);
        }
        return;
    }
    const double lag = now - dueAt(generator_.groupCount());
    if (lag > kMaxLagSeconds)
        startedAt_ += lag;
    while (!limitReached() && dueAt(generator_.groupCount()) <= now) {
        const Ticks at = generator_.airTicks();
        emit(generator_.next(state), at);
    }
}

std::optional<double> GroupStream::nextWake(double now) const {
    if (!started_ || failed_ || limitReached())
        return std::nullopt;
    if (config_.fast)
        return outputsHaveRoom() ? std::optional<double>(now) : std::nullopt;
    // A sound card is looked at again soon even when it gives no sign (a PCM without a clock
    // is held to real time by the stream).
    if (outputsPace())
        return outputsHaveRoom() ? now : now + 0.05;
    return dueAt(generator_.groupCount());
}

void GroupStream::preparePoll(pollfd* fds) const {
    constexpr std::size_t kSinks = 2;
    const std::optional<OutputSink>* sinks[kSinks] = {&groups_, &monitorOut_};
    for (std::size_t i = 0; i < kSinks; ++i) {
        const std::optional<OutputSink>& sink = *sinks[i];
        const bool waiting = sink && sink->buffered() > 0 && !failed_;
        fds[i] = {waiting ? sink->fd() : -1, POLLOUT, 0};
    }
    if (config_.mpx && !failed_) {
        config_.mpx->preparePoll(&fds[kSinks]);
    } else {
        for (std::size_t i = kSinks; i < kPollFds; ++i)
            fds[i] = {-1, 0, 0};
    }
}

void GroupStream::afterPoll(const pollfd* fds) {
    constexpr std::size_t kSinks = 2;
    std::optional<OutputSink>* sinks[kSinks] = {&groups_, &monitorOut_};
    const char* names[kSinks] = {"group", "monitor"};
    for (std::size_t i = 0; i < kSinks; ++i) {
        // Any event: POLLOUT, or an error that the write then reports.
        if (fds[i].fd < 0 || fds[i].revents == 0 || failed_)
            continue;
        if (!(*sinks[i])->writeSome()) {
            std::fprintf(stderr, "rds-emulator: %s output failed: %s\n", names[i],
                         std::strerror(errno));
            failed_ = true;
        }
    }
    if (config_.mpx && !failed_ && !config_.mpx->afterPoll(&fds[kSinks]))
        failed_ = true;
}

bool GroupStream::finished() const {
    return limitReached() && (!groups_ || groups_->buffered() == 0) &&
           (!monitorOut_ || monitorOut_->buffered() == 0) && (!config_.mpx || config_.mpx->idle());
}

bool GroupStream::limitReached() const {
    return (groupLimit_ && generator_.groupCount() >= *groupLimit_) ||
           (config_.mpx && config_.mpx->complete());
}

bool GroupStream::outputsHaveRoom() const {
    return (!groups_ || groups_->buffered() < kFastBacklog) &&
           (!monitorOut_ || monitorOut_->buffered() < kFastBacklog) &&
           (!config_.mpx || config_.mpx->wantsGroups(config_.fast));
}

bool GroupStream::outputsPace() const {
    return config_.fast || (config_.mpx && config_.mpx->clocked());
}

double GroupStream::dueAt(std::uint64_t group) const {
    return startedAt_ + static_cast<double>(group) * kSecondsPerGroup;
}

void GroupStream::emit(const Group& group, Ticks at) {
    const bool realTime = !outputsPace();
    if (config_.mpx)
        config_.mpx->take(group, realTime);
    if (groups_) {
        if (realTime && groups_->buffered() >= kRealTimeBacklog) {
            if (!droppedNoted_)
                std::fputs("rds-emulator: the group output is not read; groups dropped\n", stderr);
            droppedNoted_ = true;
        } else {
            line_.clear();
            appendGroupLine(line_, group);
            groups_->append(line_);
        }
    }
    if (monitorOut_) {
        // The monitor follows every group even when its reader lags, so that it stays right.
        const std::string lines = monitor_.take(group, at);
        if (!lines.empty() && !(realTime && monitorOut_->buffered() >= kRealTimeBacklog))
            monitorOut_->append(lines);
    }
}

}  // namespace kem::emulator
