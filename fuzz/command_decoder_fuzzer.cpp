// The emulator's command decoder on any byte stream with any timing, against a reference decoder
// written from the wire protocol (rds_dll/PROTOCOL.md): after every byte both must hold the same
// encoder state, report the same events and reply alike, including the drop of a command left
// incomplete for more than a second and the resynchronisation on the byte after it.
//
// Input:
//   answer byte   how the encoder answers the status query (byte % 3: R, P, none)
//   then pairs    a wire byte and the pause before it: below 0xC0 that many milliseconds;
//                 from 0xC0 up (byte - 0xBF) x 50 ms, up to 3.2 s, and an odd one first asks the
//                 decoder to expire a stale command at the byte's time
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "command_decoder.h"
#include "encoder_state.h"
#include "fuzz_input.h"
#include "report.h"

namespace {

using kem::fuzz::fail;
using kem::fuzz::FuzzInput;
using namespace kem::emulator;

constexpr std::uint8_t kLongPause = 0xC0;
constexpr std::int64_t kLongPauseStepMicroseconds = 50'000;
// Any steady clock: the decoder must not care where it starts.
constexpr double kClockStart = 86'400.0;
constexpr std::size_t kMaxTextBytes = 64;

// The bytes after each command byte, from the protocol's command table.
std::optional<std::size_t> dataBytesAfter(std::uint8_t command) {
    switch (command) {
        case 0x30:  // status query
        case 60:    // on air
            return 0;
        case 52:  // clock: date high, date low, hour, minute, offset
            return 5;
        case 53:  // PI
            return 2;
        case 54:  // AF count and three codes
            return 4;
        case 55:  // text: length byte, then the text
        case 58:
        case 59:
        case 61:
        case 62:
        case 63:
        case 64:
        case 65:
        case 66:
        case 67:
        case 68:
            return 1;
        default:
            return std::nullopt;
    }
}

struct Event {
    EventKind kind;
    std::uint8_t byte;
    bool operator==(const Event&) const = default;
};

class ReferenceDecoder {
public:
    explicit ReferenceDecoder(StatusAnswer answer) : answer_(answer) {}

    std::optional<Event> expire(double now) {
        if (!command_ || !(now - lastByteAt_ > CommandDecoder::kResyncSeconds))
            return std::nullopt;
        const Event dropped{EventKind::Dropped, *command_};
        command_.reset();
        return dropped;
    }

    std::vector<Event> feed(std::uint8_t byte, double now, std::optional<std::uint8_t>& reply) {
        std::vector<Event> events;
        if (const auto dropped = expire(now))
            events.push_back(*dropped);
        if (!command_) {
            const auto length = dataBytesAfter(byte);
            if (!length) {
                events.push_back({EventKind::Unknown, byte});
                return events;
            }
            command_ = byte;
            data_.clear();
            expected_ = *length;
        } else {
            data_.push_back(byte);
            if (*command_ == 55 && data_.size() == 1)
                expected_ = 1 + std::min<std::size_t>(byte, kMaxTextBytes);
        }
        lastByteAt_ = now;
        if (data_.size() == expected_) {
            events.push_back({EventKind::Completed, *command_});
            apply(now, reply);
            command_.reset();
        }
        return events;
    }

    [[nodiscard]] std::optional<double> deadline() const {
        if (!command_)
            return std::nullopt;
        return lastByteAt_ + CommandDecoder::kResyncSeconds;
    }

    [[nodiscard]] const EncoderState& state() const { return state_; }

private:
    void apply(double now, std::optional<std::uint8_t>& reply) {
        const std::vector<std::uint8_t>& d = data_;
        switch (*command_) {
            case 0x30:
                ++state_.statusQueries;
                if (answer_ == StatusAnswer::Running)
                    reply = 'R';
                if (answer_ == StatusAnswer::Programming)
                    reply = 'P';
                break;
            case 52:
                state_.clock.set = true;
                state_.clock.dateWord = static_cast<std::uint16_t>(d[0] * 256 + d[1]);
                state_.clock.hour = d[2];
                state_.clock.minute = d[3];
                state_.clock.offsetHalfHours = static_cast<std::int8_t>(d[4]);
                state_.clock.setAt = now;
                ++state_.clock.sets;
                break;
            case 53:
                state_.pi = static_cast<std::uint16_t>(d[0] * 256 + d[1]);
                break;
            case 54:
                state_.afCount = d[0];
                state_.afCodes = {d[1], d[2], d[3]};
                break;
            case 55:
                state_.pendingText.assign(d.begin() + 1, d.end());
                break;
            case 58:
                state_.switchTimeSeconds = d[0];
                break;
            case 59:
                state_.charsPerStep = d[0];
                break;
            case 60:
                state_.onAirText = state_.pendingText;
                ++state_.textGeneration;
                break;
            // Flags: any byte but 0 sets them.
            case 61:
                state_.tp = d[0] != 0;
                break;
            case 62:
                state_.ta = d[0] != 0;
                break;
            case 63:
                state_.ms = d[0] != 0;
                break;
            case 64:
                state_.pty = d[0];
                break;
            case 65:
                state_.di.dynamicPty = d[0] != 0;
                break;
            case 66:
                state_.di.compressed = d[0] != 0;
                break;
            case 67:
                state_.di.artificialHead = d[0] != 0;
                break;
            case 68:
                state_.di.stereo = d[0] != 0;
                break;
        }
        ++state_.commands;
        state_.lastComplete = now;
    }

    StatusAnswer answer_;
    EncoderState state_;
    std::optional<std::uint8_t> command_;
    std::vector<std::uint8_t> data_;
    std::size_t expected_ = 0;
    double lastByteAt_ = 0.0;
};

// The first field in which two states differ, or "".
std::string difference(const EncoderState& a, const EncoderState& b) {
    const auto& ca = a.clock;
    const auto& cb = b.clock;
    const std::pair<const char*, bool> fields[] = {
        {"pi", a.pi == b.pi},
        {"pty", a.pty == b.pty},
        {"tp", a.tp == b.tp},
        {"ta", a.ta == b.ta},
        {"ms", a.ms == b.ms},
        {"di", a.di.stereo == b.di.stereo && a.di.artificialHead == b.di.artificialHead &&
                   a.di.compressed == b.di.compressed && a.di.dynamicPty == b.di.dynamicPty},
        {"af count", a.afCount == b.afCount},
        {"af codes", a.afCodes == b.afCodes},
        {"pending text", a.pendingText == b.pendingText},
        {"on-air text", a.onAirText == b.onAirText},
        {"text generation", a.textGeneration == b.textGeneration},
        {"switch time", a.switchTimeSeconds == b.switchTimeSeconds},
        {"chars per step", a.charsPerStep == b.charsPerStep},
        {"clock", ca.set == cb.set && ca.dateWord == cb.dateWord && ca.hour == cb.hour &&
                      ca.minute == cb.minute && ca.offsetHalfHours == cb.offsetHalfHours &&
                      ca.sets == cb.sets && ca.setAt == cb.setAt},
        {"status queries", a.statusQueries == b.statusQueries},
        {"commands", a.commands == b.commands},
        {"last complete", a.lastComplete == b.lastComplete},
    };
    for (const auto& [name, same] : fields) {
        if (!same)
            return name;
    }
    return {};
}

// Each event is one line of the emulator's log.
void checkLogLine(double now, const DecoderEvent& event) {
    if (event.description.empty())
        fail("an event without a description");
    const std::string line = formatLogLine(now, event.description);
    if (line.find('\n') != line.size() - 1)
        fail("an event's log line spans lines: " + kem::fuzz::printable(line));
}

void compare(const CommandDecoder& decoder, const ReferenceDecoder& reference, std::size_t index) {
    const std::string where = " after byte " + std::to_string(index);
    if (const std::string field = difference(decoder.state(), reference.state()); !field.empty())
        fail("the state differs in " + field + where);
    if (decoder.resyncDeadline() != reference.deadline())
        fail("the resynchronisation deadline differs" + where);
    if (decoder.state().pendingText.size() > kMaxTextBytes)
        fail("a text longer than 64 bytes" + where);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzInput in(data, size);
    const auto answer = static_cast<StatusAnswer>(in.byte() % 3);
    CommandDecoder decoder(answer);
    ReferenceDecoder reference(answer);

    // Microseconds as an integer, so that the same pauses always give the same times.
    std::int64_t elapsed = 0;
    for (std::size_t index = 0; !in.empty(); ++index) {
        const std::uint8_t byte = in.byte();
        const std::uint8_t pause = in.byte();
        elapsed += pause < kLongPause ? pause * std::int64_t{1000}
                                      : (pause - kLongPause + 1) * kLongPauseStepMicroseconds;
        const double now = kClockStart + static_cast<double>(elapsed) / 1e6;

        if (pause >= kLongPause && pause % 2 == 1) {
            const std::optional<DecoderEvent> dropped = decoder.expire(now);
            const std::optional<Event> expected = reference.expire(now);
            const std::optional<Event> got =
                dropped ? std::optional(Event{dropped->kind, dropped->byte}) : std::nullopt;
            if (got != expected)
                fail("expire differs before byte " + std::to_string(index));
            if (dropped)
                checkLogLine(now, *dropped);
        }

        const FeedResult result = decoder.feed(byte, now);
        std::optional<std::uint8_t> expectedReply;
        const std::vector<Event> expectedEvents = reference.feed(byte, now, expectedReply);
        std::vector<Event> events;
        for (const DecoderEvent& event : result.events) {
            events.push_back({event.kind, event.byte});
            checkLogLine(now, event);
        }
        if (events != expectedEvents)
            fail("the events differ at byte " + std::to_string(index));
        if (result.reply != expectedReply)
            fail("the reply differs at byte " + std::to_string(index));
        compare(decoder, reference, index);
    }

    // The state file holds one key=value line per field, whatever the sender sent.
    const std::string stateFile = formatStateFile(decoder.state());
    std::size_t lines = 0;
    for (std::size_t start = 0; start < stateFile.size(); ++lines) {
        const std::size_t end = stateFile.find('\n', start);
        if (end == std::string::npos || stateFile.find('=', start) >= end)
            fail("a state file line without key=value: " + stateFile.substr(start));
        start = end + 1;
    }
    if (lines == 0)
        fail("an empty state file");
    return 0;
}
