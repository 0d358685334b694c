// Where the emulator's clients reach it: its pseudo-terminal, or a TCP or UDP socket. The
// serving loop polls a transport's descriptors, takes the bytes it read and sends the answers
// back through it.
#pragma once

#include <poll.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "answer_line.h"
#include "client_watch.h"
#include "pty_posix.h"

namespace kem::emulator {

// What a transport saw after a poll().
struct TransportEvents {
    bool clientClosed = false;       // a client closed the port or its connection
    std::vector<std::string> notes;  // for the log: clients coming and going
};

// How a read of whatever a non-blocking descriptor holds ended.
enum class ReadEnd : std::uint8_t {
    Drained,  // nothing more to read now
    Full,     // `room` bytes were taken
    Closed,   // end of file, or the read failed
};

// Appends to `bytes` what `fd` holds, at most `room` bytes; never blocks.
ReadEnd readAvailable(int fd, std::size_t room, std::vector<std::uint8_t>& bytes);

class Transport {
public:
    static constexpr std::size_t kPollFds = 2;

    virtual ~Transport() = default;

    // Fills kPollFds entries for ppoll(), fd -1 where nothing is waited for; `readMore`: the
    // loop has room for more bytes.
    virtual void preparePoll(pollfd* fds, bool readMore, double now) const = 0;
    // Reads what poll() found; appends the bytes to `bytes`, at most about `room` of them.
    virtual TransportEvents afterPoll(const pollfd* fds, std::size_t room,
                                      std::vector<std::uint8_t>& bytes, double now) = 0;
    // When the transport wants to be polled again without an event.
    [[nodiscard]] virtual std::optional<double> nextWake(double /*now*/) const {
        return std::nullopt;
    }
    // `count` more of the bytes read went to the decoder: answers from now on are for whoever
    // sent them.
    virtual void fed(std::size_t /*count*/) {}
    // Who sent the bytes fed last: an answer queued now goes to them, however late it is sent.
    [[nodiscard]] virtual AnswerTarget answerTarget() const { return 0; }
    // Sends `bytes` to `target` without waiting; false when they did not go (a full buffer, a
    // client gone), with errno telling why.
    virtual bool send(std::span<const std::uint8_t> bytes, AnswerTarget target) = 0;
};

// The pseudo-terminal: clients open its slave side as the encoder's serial port.
class PtyTransport final : public Transport {
public:
    // Throws std::system_error.
    PtyTransport();

    [[nodiscard]] const std::string& slavePath() const { return pty_.slavePath(); }

    void preparePoll(pollfd* fds, bool readMore, double now) const override;
    TransportEvents afterPoll(const pollfd* fds, std::size_t room, std::vector<std::uint8_t>& bytes,
                              double now) override;
    [[nodiscard]] std::optional<double> nextWake(double now) const override;
    bool send(std::span<const std::uint8_t> bytes, AnswerTarget target) override;

private:
    PseudoTerminal pty_;
    ClientWatch watch_;
    double masterPausedUntil_ = 0.0;
};

}  // namespace kem::emulator
