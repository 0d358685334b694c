// The serving loop on Linux: ppoll() waits on the port, the stop signal and the streams at once.
#include <fcntl.h>
#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "files.h"
#include "options.h"
#include "report.h"
#include "server_posix.h"
#include "unique_handle.h"

namespace kem::emulator {
namespace {

using platform::writeAll;

// Beyond this many bytes read ahead, the emulator stops reading and lets the pseudo-terminal's
// own buffer hold the sender back, as a slow line would.
constexpr std::size_t kMaxQueued = 4096;
// Waking this long after a resync deadline makes "more than one second" true for certain.
constexpr double kResyncSlack = 0.001;
// How long an emulator that --exit-after ends waits for its client to write again, which shows
// that the client has read the answers: the master's end takes unread input with it.
constexpr double kExitGraceSeconds = 1.0;

// Beside the state file under a unique name, then renamed over it: a reader never finds it
// half written, and a link planted at a fixed temporary name is never written through.
void writeFileAtomically(const std::string& path, const std::string& content) {
    if (!platform::replaceFileAtomically(path, content, platform::Durability::Cached))
        throw std::system_error(errno, std::generic_category(), "replace " + path);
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

Server::Server(Transport& transport, platform::StopSignal& stop,
               std::unique_ptr<LineDecoder> decoder, ServerConfig config)
    : transport_(transport),
      stop_(stop),
      config_(std::move(config)),
      decoder_(std::move(decoder)),
      answers_(config_.answerFaults) {
    if (config_.baud != 0)
        pacer_.emplace(config_.baud);
    if (config_.stream)
        stream_.emplace(*config_.stream);
}

Server::~Server() {
    platform::writeAll(config_.logFd, logLimit_.finish(monotonicNow()));
}

void Server::writeInitialState() const {
    if (!config_.stateFile.empty())
        writeFileAtomically(config_.stateFile, formatStateFile(decoder_->state()));
}

StopReason Server::run() {
    for (;;) {
        const double now = monotonicNow();
        processDue(now);
        writeDueAnswers(now);
        exitIfDone(now);
        if (stream_) {
            // Commands take effect between groups: everything taken so far is in the state the
            // next group is made from.
            stream_->maybeStart(now, queue_.empty());
            stream_->produce(decoder_->state(), now);
            // Once groups go out, a question about the PS on air is answered from them.
            if (stream_->groupCount() > 0)
                decoder_->putOnAir(stream_->onAirPs());
            if (stream_->failed())
                return StopReason::OutputFailed;
            if (stream_->finished())
                return StopReason::StreamDone;
        }

        constexpr std::size_t kStreamFds = 1 + Transport::kPollFds;
        std::array<pollfd, kStreamFds + GroupStream::kPollFds> fds{};
        fds[0] = {stop_.waitHandle(), POLLIN, 0};
        // Read on while exiting too: the client writing again is the moment to end.
        transport_.preparePoll(&fds[1], queue_.size() < kMaxQueued, now);
        if (stream_) {
            stream_->preparePoll(&fds[kStreamFds]);
        } else {
            for (std::size_t i = kStreamFds; i < fds.size(); ++i)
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
        if (fds[0].revents != 0 && stop_.takeRequest())
            return StopReason::Signal;
        readTransport(&fds[1]);
        if (stream_)
            stream_->afterPoll(&fds[kStreamFds]);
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
        transport_.fed(1);
        handle(decoder_->feed(next.byte, stamp), stamp);
    }
    // Bytes still queued are judged by their own arrival times when they are fed.
    if (queue_.empty() && !exiting_) {
        if (const std::optional<DecoderEvent> dropped = decoder_->expire(now))
            log(now, dropped->description);
    }
}

std::optional<double> Server::nextWake(double now) const {
    std::optional<double> wake;
    if (exiting_) {
        // Only the held-back answers and the end are left to do.
        if (answers_.empty())
            wake = exitBy_;
    } else if (!queue_.empty()) {
        if (pacer_)
            wake = pacer_->arrivalOf(queue_.front().availableAt);
    } else if (const std::optional<double> deadline = decoder_->resyncDeadline()) {
        wake = *deadline + kResyncSlack;
    }
    if (const std::optional<double> due = answers_.nextDue())
        wake = std::min(wake.value_or(*due), *due);
    if (const std::optional<double> due = transport_.nextWake(now))
        wake = std::min(wake.value_or(*due), *due);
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
    queueAnswer(result.echo, Outgoing::Echo, stamp);
    queueAnswer(result.frame, Outgoing::Answer, stamp);
    if (result.reply) {
        const std::vector<std::uint8_t> answer =
            answerReplaced ? config_.answerBytes : std::vector<std::uint8_t>{*result.reply};
        queueAnswer(answer, Outgoing::Answer, stamp, config_.answerDelaySeconds);
    }
    if (config_.exitAfterCommands != 0 && decoder_->state().commands >= config_.exitAfterCommands &&
        !exiting_) {
        exiting_ = true;
        exitBy_ = monotonicNow() + config_.answerDelaySeconds + kExitGraceSeconds;
    }
}

void Server::queueAnswer(std::span<const std::uint8_t> bytes, Outgoing kind, double stamp,
                         double delaySeconds) {
    answers_.put(bytes, kind, stamp, delaySeconds, transport_.answerTarget());
}

void Server::writeDueAnswers(double now) {
    while (std::optional<AnswerPiece> piece = answers_.takeDue(now)) {
        // A full line of answers nobody read, or a client gone: the piece is lost, as on a
        // line. Through the log, whose limit holds however many answers a client leaves unread.
        if (!transport_.send(piece->bytes, piece->target))
            log(now, std::string("ANSWER not sent: ") + std::strerror(errno));
    }
}

void Server::exitIfDone(double now) const {
    // No destructor runs: the link, the pseudo-terminal and any stream output are left as a
    // crash would leave them. The log and the state file are already written through.
    if (exiting_ && answers_.empty() && (wroteAfterAnswers_ || now >= exitBy_))
        ::_exit(kExitAfterCommandsStatus);
}

void Server::readTransport(const pollfd* fds) {
    std::vector<std::uint8_t> bytes;
    const double stamp = monotonicNow();
    const std::size_t room = kMaxQueued - std::min(kMaxQueued, queue_.size());
    const TransportEvents events = transport_.afterPoll(fds, room, bytes, stamp);
    for (const std::string& note : events.notes)
        log(stamp, note);
    if (events.clientClosed && stream_)
        stream_->clientClosed();
    for (const std::uint8_t byte : bytes)
        queue_.push_back({byte, stamp});
    if (!bytes.empty() && exiting_ && answers_.empty())
        wroteAfterAnswers_ = true;
}

void Server::log(double stamp, const std::string& description) const {
    // One write per event, so that lines from an append-mode file stay whole.
    platform::writeAll(config_.logFd, logLimit_.add(stamp, description));
}

void Server::writeState() const {
    if (config_.stateFile.empty())
        return;
    try {
        writeFileAtomically(config_.stateFile, formatStateFile(decoder_->state()));
    } catch (const std::system_error& error) {
        log(monotonicNow(), std::string("STATE FILE not written: ") + error.what());
    }
}

}  // namespace kem::emulator
