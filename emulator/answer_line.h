// The encoder's line back to its client: when and in which pieces its answers (and its terminal
// echo) arrive. A real line does not hand an answer over in one piece: at a low baud it comes
// byte by byte, an encoder or a device server writes CR and LF apart, a UART FIFO or a USB
// adapter's latency timer hands bytes over in bursts, and a busy encoder answers late. The
// serving loop queues each answer here and writes each piece through its transport when due;
// no I/O and no clock of its own, so the same answers and times always give the same pieces.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <vector>

#include "line_pacer.h"

namespace kem::emulator {

// How the line back distorts the answers; the defaults hand each answer over at once, whole.
struct AnswerFaults {
    std::uint32_t baud = 0;        // non-zero: bytes arrive one by one, 10 bit times apart
    double lineEndGapSeconds = 0;  // non-zero: the LF of a CR LF comes this long after its CR
    std::size_t burstBytes = 0;    // non-zero: at most this many bytes a piece ...
    double burstPauseSeconds = 0;  // ... and pieces at least this far apart
    double lateSeconds = 0;        // answers come this much late ...
    std::uint32_t lateEvery = 1;   // ... each lateEvery-th of them (1: every one)
};

// Who an answer is for, as the transport names its clients (a connection, a datagram's sender).
using AnswerTarget = std::uint64_t;

enum class Outgoing : std::uint8_t {
    Answer,  // an answer of the decoder: may be late
    Echo,    // the terminal's echo of a byte taken: at once
};

// A piece of the line: written in one write (one datagram over UDP) at `dueAt`.
struct AnswerPiece {
    std::vector<std::uint8_t> bytes;
    double dueAt = 0.0;
    AnswerTarget target = 0;
};

class AnswerLine {
public:
    explicit AnswerLine(const AnswerFaults& faults = {});

    // Queues `bytes` for `target`, handed over at `now` and held back `delaySeconds` more
    // (--answer-delay). Nothing overtakes what was queued before: a late answer holds back those
    // after it, as an encoder that answers in turn does.
    void put(std::span<const std::uint8_t> bytes, Outgoing kind, double now,
             double delaySeconds = 0.0, AnswerTarget target = 0);

    // When the next piece is due; nothing when none waits.
    [[nodiscard]] std::optional<double> nextDue() const;
    // The next piece due by `now`, taken off the line; nothing when none is.
    std::optional<AnswerPiece> takeDue(double now);
    [[nodiscard]] bool empty() const { return pieces_.empty(); }

private:
    // The time the byte handed over at `available` arrives, after the baud and the bursts.
    double arrivalOf(double available);

    AnswerFaults faults_;
    std::optional<LinePacer> pacer_;
    std::deque<AnswerPiece> pieces_;
    std::uint64_t answers_ = 0;      // counted for lateEvery
    double lastAvailable_ = 0.0;     // when the last byte queued was handed over
    double lastArrival_ = 0.0;       // when it arrives
    bool lastWasCr_ = false;         // it was a CR
    std::optional<double> burstAt_;  // when the last burst is handed over
    std::size_t burstFill_ = 0;      // the bytes in it
};

}  // namespace kem::emulator
