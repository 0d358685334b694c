#include "server_posix.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <time.h>
#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "options.h"
#include "report.h"
#include "unique_fd.h"

namespace kem::emulator {
namespace {

using platform::writeAll;

// Beyond this many bytes read ahead, the emulator stops reading and lets the pseudo-terminal's
// own buffer hold the sender back, as a slow line would.
constexpr std::size_t kMaxQueued = 4096;
// Waking this long after a resync deadline makes "more than one second" true for certain.
constexpr double kResyncSlack = 0.001;
// How long to leave the master alone after it reported a hang-up or an error, instead of
// polling it again at once and spinning.
constexpr double kMasterBackoff = 0.1;
// How long an emulator that --exit-after ends waits for its client to write again, which shows
// that the client has read the answers: the master's end takes unread input with it.
constexpr double kExitGraceSeconds = 1.0;

void writeFileAtomically(const std::string& path, const std::string& content) {
    const std::string temporary = path + ".tmp";
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        throw std::system_error(errno, std::generic_category(), "open " + temporary);
    const bool written = writeAll(fd, content);
    const int writeError = errno;
    if (::close(fd) != 0 || !written) {
        ::unlink(temporary.c_str());
        throw std::system_error(written ? errno : writeError, std::generic_category(),
                                "write " + temporary);
    }
    if (::rename(temporary.c_str(), path.c_str()) != 0)
        throw std::system_error(errno, std::generic_category(), "rename to " + path);
}

timespec toTimespec(double seconds) {
    seconds = std::max(seconds, 0.0);
    timespec ts{};
    ts.tv_sec = static_cast<time_t>(seconds);
    ts.tv_nsec = static_cast<long>((seconds - static_cast<double>(ts.tv_sec)) * 1e9);
    ts.tv_nsec = std::clamp(ts.tv_nsec, 0L, 999'999'999L);
    return ts;
}

std::string describeAnswer(const std::vector<std::uint8_t>& bytes) {
    std::string text = "STATUS ->";
    for (const std::uint8_t byte : bytes) {
        char buffer[8];
        std::snprintf(buffer, sizeof buffer, " 0x%02X", byte);
        text += buffer;
    }
    return text;
}

}  // namespace

double monotonicNow() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

Server::Server(const PseudoTerminal& pty, SignalPipe& signals, ClientWatch& watch,
               ServerConfig config)
    : pty_(pty),
      signals_(signals),
      watch_(watch),
      config_(std::move(config)),
      decoder_(config_.answer) {
    if (config_.baud != 0)
        pacer_.emplace(config_.baud);
    if (config_.stream)
        stream_.emplace(*config_.stream);
}

void Server::writeInitialState() const {
    if (!config_.stateFile.empty())
        writeFileAtomically(config_.stateFile, formatStateFile(decoder_.state()));
}

StopReason Server::run() {
    for (;;) {
        const double now = monotonicNow();
        processDue(now);
        sendDueAnswers(now);
        exitIfDone(now);
        if (stream_) {
            // Commands take effect between groups: everything taken so far is in the state the
            // next group is made from.
            stream_->maybeStart(now, queue_.empty());
            stream_->produce(decoder_.state(), now);
            if (stream_->failed())
                return StopReason::OutputFailed;
            if (stream_->finished())
                return StopReason::StreamDone;
        }

        std::array<pollfd, 3 + GroupStream::kPollFds> fds{};
        fds[0] = {signals_.readFd(), POLLIN, 0};
        fds[1] = {watch_.fd(), POLLIN, 0};  // a negative fd is skipped by poll()
        // Read on while exiting too: the client writing again is the moment to end.
        const bool readMore = queue_.size() < kMaxQueued && now >= masterPausedUntil_;
        fds[2] = {readMore ? pty_.masterFd() : -1, POLLIN, 0};
        if (stream_) {
            stream_->preparePoll(&fds[3]);
        } else {
            for (std::size_t i = 3; i < fds.size(); ++i)
                fds[i] = {-1, 0, 0};
        }

        std::optional<double> wake = nextWake(now);
        if (stream_) {
            if (const std::optional<double> due = stream_->nextWake(now))
                wake = std::min(wake.value_or(*due), *due);
        }
        timespec timeout{};
        if (wake)
            timeout = toTimespec(*wake - now);
        if (::ppoll(fds.data(), fds.size(), wake ? &timeout : nullptr, nullptr) < 0) {
            if (errno == EINTR || errno == EAGAIN)
                continue;
            throw std::system_error(errno, std::generic_category(), "ppoll");
        }
        if (fds[0].revents != 0 && signals_.take())
            return StopReason::Signal;
        if (fds[1].revents != 0 && watch_.takeCloses()) {
            pty_.resetSlave();
            if (stream_)
                stream_->clientClosed();
        }
        if (fds[2].revents != 0)
            readMaster(fds[2].revents);
        if (stream_)
            stream_->afterPoll(&fds[3]);
    }
}

void Server::processDue(double now) {
    // Once --exit-after's count is reached the encoder is gone: later bytes are never taken.
    while (!queue_.empty() && !exiting_) {
        const QueuedByte next = queue_.front();
        double stamp = next.availableAt;
        if (pacer_) {
            if (pacer_->arrivalOf(next.availableAt) > now)
                break;
            stamp = pacer_->take(next.availableAt);
        }
        queue_.pop_front();
        handle(decoder_.feed(next.byte, stamp), stamp);
    }
    // Bytes still queued are judged by their own arrival times when they are fed.
    if (queue_.empty() && !exiting_) {
        if (const std::optional<DecoderEvent> dropped = decoder_.expire(now))
            log(now, dropped->description);
    }
}

std::optional<double> Server::nextWake(double now) const {
    std::optional<double> wake;
    if (exiting_) {
        // Only the held-back answers and the end are left to do.
        if (delayedAnswers_.empty())
            wake = exitBy_;
    } else if (!queue_.empty()) {
        if (pacer_)
            wake = pacer_->arrivalOf(queue_.front().availableAt);
    } else if (const std::optional<double> deadline = decoder_.resyncDeadline()) {
        wake = *deadline + kResyncSlack;
    }
    if (!delayedAnswers_.empty()) {
        const double due = delayedAnswers_.front().dueAt;
        wake = std::min(wake.value_or(due), due);
    }
    if (masterPausedUntil_ > now)
        wake = std::min(wake.value_or(masterPausedUntil_), masterPausedUntil_);
    return wake;
}

void Server::handle(const FeedResult& result, double stamp) {
    bool changed = false;
    const bool answerReplaced = result.reply && !config_.answerBytes.empty();
    for (const DecoderEvent& event : result.events) {
        const bool isReplacedAnswer = answerReplaced && event.kind == EventKind::Completed &&
                                      event.command() == Command::StatusQuery;
        log(stamp, isReplacedAnswer ? describeAnswer(config_.answerBytes) : event.description);
        changed = changed || event.kind == EventKind::Completed;
    }
    // The state file before the answer: a client that got its answer finds the state written.
    if (changed)
        writeState();
    if (result.reply) {
        std::vector<std::uint8_t> answer =
            answerReplaced ? config_.answerBytes : std::vector<std::uint8_t>{*result.reply};
        if (config_.answerDelaySeconds > 0)
            delayedAnswers_.push_back({std::move(answer), stamp + config_.answerDelaySeconds});
        else
            sendReply(answer);
    }
    if (config_.exitAfterCommands != 0 && decoder_.state().commands >= config_.exitAfterCommands &&
        !exiting_) {
        exiting_ = true;
        exitBy_ = monotonicNow() + config_.answerDelaySeconds + kExitGraceSeconds;
    }
}

void Server::sendDueAnswers(double now) {
    while (!delayedAnswers_.empty() && delayedAnswers_.front().dueAt <= now) {
        sendReply(delayedAnswers_.front().bytes);
        delayedAnswers_.pop_front();
    }
}

void Server::exitIfDone(double now) const {
    // No destructor runs: the link, the pseudo-terminal and any stream output are left as a
    // crash would leave them. The log and the state file are already written through.
    if (exiting_ && delayedAnswers_.empty() && (wroteAfterAnswers_ || now >= exitBy_))
        ::_exit(kExitAfterCommandsStatus);
}

void Server::readMaster(short revents) {
    if ((revents & POLLIN) == 0) {
        // POLLHUP, POLLERR or POLLNVAL without data: nothing to read, so wait a little instead
        // of being woken at once again.
        masterPausedUntil_ = monotonicNow() + kMasterBackoff;
        return;
    }
    std::array<std::uint8_t, 1024> buffer{};
    while (queue_.size() < kMaxQueued) {
        const std::size_t room = std::min(buffer.size(), kMaxQueued - queue_.size());
        const ssize_t n = ::read(pty_.masterFd(), buffer.data(), room);
        if (n > 0) {
            const double stamp = monotonicNow();
            for (ssize_t i = 0; i < n; ++i)
                queue_.push_back({buffer[static_cast<std::size_t>(i)], stamp});
            if (exiting_ && delayedAnswers_.empty())
                wroteAfterAnswers_ = true;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return;
        // EIO (or end of file) means no slave is open, which our own slave fd should prevent.
        masterPausedUntil_ = monotonicNow() + kMasterBackoff;
        return;
    }
}

void Server::log(double stamp, const std::string& description) const {
    // One write per line, so that lines from an append-mode file stay whole.
    writeAll(config_.logFd, formatLogLine(stamp, description));
}

void Server::writeState() const {
    if (config_.stateFile.empty())
        return;
    try {
        writeFileAtomically(config_.stateFile, formatStateFile(decoder_.state()));
    } catch (const std::system_error& error) {
        std::fprintf(stderr, "rds-emulator: state file not written: %s\n", error.what());
    }
}

void Server::sendReply(const std::vector<std::uint8_t>& bytes) const {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::write(pty_.masterFd(), bytes.data() + sent, bytes.size() - sent);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        // EAGAIN: the slave's input is full of answers nobody read.
        std::fprintf(stderr, "rds-emulator: status answer not sent: %s\n", std::strerror(errno));
        return;
    }
}

}  // namespace kem::emulator
