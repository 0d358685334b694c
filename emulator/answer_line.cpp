#include "answer_line.h"

#include <algorithm>

namespace kem::emulator {

AnswerLine::AnswerLine(const AnswerFaults& faults) : faults_(faults) {
    if (faults_.baud != 0)
        pacer_.emplace(faults_.baud);
    faults_.lateEvery = std::max<std::uint32_t>(faults_.lateEvery, 1);
}

void AnswerLine::put(std::span<const std::uint8_t> bytes, Outgoing kind, double now,
                     double delaySeconds, AnswerTarget target) {
    if (bytes.empty())
        return;
    double available = now + delaySeconds;
    if (kind == Outgoing::Answer && faults_.lateSeconds > 0 && ++answers_ % faults_.lateEvery == 0)
        available += faults_.lateSeconds;
    for (const std::uint8_t byte : bytes) {
        available = std::max(available, lastAvailable_);
        // The encoder writes the LF of a line end apart from its CR.
        if (byte == '\n' && lastWasCr_ && faults_.lineEndGapSeconds > 0)
            available = std::max(available, lastAvailable_ + faults_.lineEndGapSeconds);
        const double arrival = arrivalOf(available);
        lastAvailable_ = available;
        lastWasCr_ = byte == '\r';
        // Bytes that arrive together for one client go in one write, unless that write went
        // out already.
        if (!pieces_.empty() && pieces_.back().dueAt == arrival && pieces_.back().target == target)
            pieces_.back().bytes.push_back(byte);
        else
            pieces_.push_back({{byte}, arrival, target});
    }
}

double AnswerLine::arrivalOf(double available) {
    double arrival = pacer_ ? pacer_->take(available) : std::max(available, lastArrival_);
    if (faults_.burstBytes != 0) {
        // The adapter hands over what it holds once a pause: a byte joins the burst still to be
        // handed over while it has room, or waits for the next one.
        if (!burstAt_ || arrival > *burstAt_ || burstFill_ >= faults_.burstBytes) {
            burstAt_ =
                burstAt_ ? std::max(arrival, *burstAt_ + faults_.burstPauseSeconds) : arrival;
            burstFill_ = 0;
        }
        ++burstFill_;
        arrival = *burstAt_;
    }
    lastArrival_ = arrival;
    return arrival;
}

std::optional<double> AnswerLine::nextDue() const {
    if (pieces_.empty())
        return std::nullopt;
    return pieces_.front().dueAt;
}

std::optional<AnswerPiece> AnswerLine::takeDue(double now) {
    if (pieces_.empty() || pieces_.front().dueAt > now)
        return std::nullopt;
    AnswerPiece piece = std::move(pieces_.front());
    pieces_.pop_front();
    return piece;
}

}  // namespace kem::emulator
