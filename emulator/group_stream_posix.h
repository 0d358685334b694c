// The group stream as the serving loop runs it: when groups are made (in real time, 11.4 a
// second, or on a simulated clock as fast as the outputs take them), and where they go (a
// file or pipe of group lines, and the monitor's lines). Outputs are written only when poll()
// finds them writable, so that a slow reader never keeps the serial side waiting.
#pragma once

#include <poll.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "encoder_state.h"
#include "group_generator.h"
#include "group_monitor.h"
#include "mpx_output.h"

namespace kem::emulator {

class OutputSink {
public:
    // `fd` is not owned.
    explicit OutputSink(int fd);

    [[nodiscard]] int fd() const { return fd_; }
    [[nodiscard]] std::size_t buffered() const { return buffer_.size() - start_; }

    void append(std::string_view text) { buffer_.append(text); }
    // One write of what is buffered, for when poll() found the fd writable: at most what a
    // pipe takes without blocking. False when the fd failed (errno tells why).
    bool writeSome();

private:
    int fd_;
    std::size_t chunk_;
    std::string buffer_;
    std::size_t start_ = 0;  // written bytes at the front of buffer_
};

struct StreamConfig {
    int groupsFd = -1;   // not owned; -1: groups not written
    int monitorFd = -1;  // not owned; -1: no monitor
    bool fast = false;
    bool startOnClose = false;
    std::optional<double> durationSeconds;
    MpxStream* mpx = nullptr;  // not owned; none: no RDS signal is made
};

class GroupStream {
public:
    static constexpr std::size_t kPollFds = 2 + MpxOutput::kMaxPollFds;

    explicit GroupStream(const StreamConfig& config);

    // A client closed the port.
    void clientClosed() { closeSeen_ = true; }
    // Starts air time at `now` if it has not started and waits for nothing more; `lineIdle`:
    // no byte a client sent is still waiting to be taken.
    void maybeStart(double now, bool lineIdle);
    // Makes the groups due by `now` in real time, or a batch as large as the outputs take.
    void produce(const EncoderState& state, double now);
    // When produce() has more to do; nothing when only an event can move the stream on (an
    // output becoming writable, a client closing the port).
    [[nodiscard]] std::optional<double> nextWake(double now) const;

    // Fills kPollFds entries for ppoll(), fd -1 where nothing waits to be written.
    void preparePoll(pollfd* fds) const;
    // Writes to the outputs that poll() found ready.
    void afterPoll(const pollfd* fds);

    // Every group of the duration is made and written.
    [[nodiscard]] bool finished() const;
    // An output failed (its reader went away); the reason is on standard error.
    [[nodiscard]] bool failed() const { return failed_; }
    [[nodiscard]] std::uint64_t groupCount() const { return generator_.groupCount(); }
    // The PS the groups made so far carry now.
    [[nodiscard]] const PsText& onAirPs() const { return generator_.onAirPs(); }

private:
    [[nodiscard]] bool limitReached() const;
    [[nodiscard]] bool outputsHaveRoom() const;
    // Groups are made as fast as the outputs take them: in fast mode, or for a sound card.
    [[nodiscard]] bool outputsPace() const;
    [[nodiscard]] double dueAt(std::uint64_t group) const;
    void emit(const Group& group, Ticks at);

    StreamConfig config_;
    std::optional<OutputSink> groups_;
    std::optional<OutputSink> monitorOut_;
    GroupMonitor monitor_;
    GroupGenerator generator_;
    std::optional<std::uint64_t> groupLimit_;
    bool started_ = false;
    bool closeSeen_ = false;
    double startedAt_ = 0.0;  // real time of group 0; moved on when the loop fell far behind
    bool failed_ = false;
    bool droppedNoted_ = false;
    std::string line_;  // reused, so that a group costs no allocation
};

}  // namespace kem::emulator
