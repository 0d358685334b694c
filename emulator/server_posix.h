// The emulator's serving loop: reads what clients write to its transport (the pseudo-terminal
// or a network port), paces it like a serial line when asked, feeds the decoder of the protocol
// it speaks, logs, keeps the state file and answers, each answer in the pieces and at the times
// the line back (AnswerLine) hands it over.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "answer_line.h"
#include "command_decoder.h"
#include "group_stream_posix.h"
#include "line_pacer.h"
#include "report.h"
#include "stop_signal.h"
#include "transport_posix.h"

namespace kem::emulator {

struct ServerConfig {
    int logFd = 2;                       // not owned
    std::string stateFile;               // empty: none
    std::uint32_t baud = 0;              // 0: no pacing
    std::optional<StreamConfig> stream;  // none: no group stream is made
    // Faults, for tests.
    std::vector<std::uint8_t> answerBytes;  // non-empty: the status answer instead of the decoder's
    double answerDelaySeconds = 0.0;        // how late each status answer goes out
    AnswerFaults answerFaults;              // how every answer reaches the client
    std::uint64_t exitAfterCommands = 0;    // non-zero: _exit after this many commands
};

enum class StopReason : std::uint8_t {
    Signal,        // SIGINT or SIGTERM
    StreamDone,    // the group stream's duration is over and written
    OutputFailed,  // a group stream output failed; the reason is on standard error
};

class Server {
public:
    // `decoder`: that of the protocol the emulator speaks (CommandDecoder or UecpDecoder).
    Server(Transport& transport, platform::StopSignal& stop, std::unique_ptr<LineDecoder> decoder,
           ServerConfig config);
    // Writes the count of repeated log lines still owed.
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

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
    void readTransport(const pollfd* fds);
    void log(double stamp, const std::string& description) const;
    void writeState() const;
    // Queues an answer (or an echo); it goes out through writeDueAnswers().
    void queueAnswer(std::span<const std::uint8_t> bytes, Outgoing kind, double stamp,
                     double delaySeconds = 0.0);
    // The one place where the client's answers are written, piece by piece as they fall due.
    void writeDueAnswers(double now);
    // Ends the process once --exit-after's count is reached, every answer is out and the client
    // wrote again (so it has read them) or kExitGraceSeconds passed.
    void exitIfDone(double now) const;

    Transport& transport_;
    platform::StopSignal& stop_;
    ServerConfig config_;
    std::unique_ptr<LineDecoder> decoder_;
    mutable LogLimiter logLimit_;
    std::optional<LinePacer> pacer_;
    std::optional<GroupStream> stream_;
    // Bytes read but not yet taken: with pacing, the line hands them over one by one.
    std::deque<QueuedByte> queue_;
    // Answers and echo on their way to the client, in the pieces the line hands over.
    AnswerLine answers_;
    // --exit-after's count is reached: nothing more is taken.
    bool exiting_ = false;
    double exitBy_ = 0.0;
    bool wroteAfterAnswers_ = false;  // the client wrote after the count and every answer
};

// CLOCK_MONOTONIC in seconds: the clock of every stamp the emulator writes.
[[nodiscard]] double monotonicNow();

}  // namespace kem::emulator
