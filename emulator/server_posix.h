// The emulator's serving loop: reads what clients write to the pseudo-terminal, paces it like a
// serial line when asked, feeds the decoder, logs, keeps the state file and answers.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>

#include "client_watch.h"
#include "command_decoder.h"
#include "group_stream_posix.h"
#include "line_pacer.h"
#include "pty_posix.h"
#include "signal_pipe_posix.h"

namespace kem::emulator {

struct ServerConfig {
    int logFd = 2;          // not owned
    std::string stateFile;  // empty: none
    StatusAnswer answer = StatusAnswer::Running;
    std::uint32_t baud = 0;              // 0: no pacing
    std::optional<StreamConfig> stream;  // none: no group stream is made
};

enum class StopReason : std::uint8_t {
    Signal,        // SIGINT or SIGTERM
    StreamDone,    // the group stream's duration is over and written
    OutputFailed,  // a group stream output failed; the reason is on standard error
};

class Server {
public:
    Server(const PseudoTerminal& pty, SignalPipe& signals, ClientWatch& watch, ServerConfig config);

    // Writes the state file with the state before any command. Throws std::system_error.
    void writeInitialState() const;

    // Serves until SIGINT or SIGTERM, or until the group stream ends. Throws
    // std::system_error only when waiting itself fails.
    StopReason run();

private:
    struct QueuedByte {
        std::uint8_t byte;
        double availableAt;
    };

    void processDue(double now);
    void handle(const FeedResult& result, double stamp);
    [[nodiscard]] std::optional<double> nextWake(double now) const;
    void readMaster(short revents);
    void log(double stamp, const std::string& description) const;
    void writeState() const;
    void sendReply(std::uint8_t byte) const;

    const PseudoTerminal& pty_;
    SignalPipe& signals_;
    ClientWatch& watch_;
    ServerConfig config_;
    CommandDecoder decoder_;
    std::optional<LinePacer> pacer_;
    std::optional<GroupStream> stream_;
    // Bytes read but not yet taken: with pacing, the line hands them over one by one.
    std::deque<QueuedByte> queue_;
    double masterPausedUntil_ = 0.0;
};

// CLOCK_MONOTONIC in seconds: the clock of every stamp the emulator writes.
[[nodiscard]] double monotonicNow();

}  // namespace kem::emulator
