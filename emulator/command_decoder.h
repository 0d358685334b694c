// The encoder's side of the wire protocol (rds_dll/PROTOCOL.md): takes the line one byte at a
// time and turns complete commands into changes of an EncoderState. No I/O and no clock of its
// own: every byte comes with the time it arrived, so the same bytes and times always give the
// same result.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "byte_protocol.h"
#include "encoder_state.h"

namespace kem::emulator {

using protocol::Command;

// How the encoder answers the status query.
enum class StatusAnswer : std::uint8_t {
    Running,      // 'R'
    Programming,  // 'P'
    Mute,         // no answer at all
};

enum class EventKind : std::uint8_t {
    Completed,  // a command arrived whole and was applied
    Unknown,    // a byte that starts no command was skipped
    Dropped,    // a command left incomplete too long was thrown away
};

struct DecoderEvent {
    EventKind kind = EventKind::Completed;
    std::uint8_t byte = 0;  // the command byte, or the skipped byte
    std::string description;

    [[nodiscard]] Command command() const { return static_cast<Command>(byte); }
};

struct FeedResult {
    // In order: a stale command dropped before this byte, then what this byte completed or
    // skipped. Empty while a command is still arriving.
    std::vector<DecoderEvent> events;
    std::optional<std::uint8_t> reply;  // the byte to send back now
    std::vector<std::uint8_t> frame;    // or a whole frame or line to send back now
    std::vector<std::uint8_t> echo;     // the terminal's echo of this byte, before the frame
};

// What the serving loop needs of the decoder of either protocol the emulator speaks.
class LineDecoder {
public:
    virtual ~LineDecoder() = default;
    // `now`: seconds on any steady clock, that of the byte's arrival.
    virtual FeedResult feed(std::uint8_t byte, double now) = 0;
    // Drops a command or frame left incomplete too long at `now`.
    virtual std::optional<DecoderEvent> expire(double now) = 0;
    // While a command or frame is incomplete: the time after which expire() drops it.
    [[nodiscard]] virtual std::optional<double> resyncDeadline() const = 0;
    [[nodiscard]] virtual const EncoderState& state() const = 0;

    // The PS the group stream carries now, handed over between groups, so that a question
    // about it is answered as a receiver reads it.
    void putOnAir(const std::array<char, kPsLength>& ps) { onAirPs_ = ps; }

protected:
    // The 8 characters on air now: those putOnAir() handed over last, or, before any (the
    // emulator makes no groups), those the first PS cycle would carry.
    [[nodiscard]] std::string onAirPs() const;

private:
    std::optional<std::array<char, kPsLength>> onAirPs_;
};

// How the emulator names its firmware version when asked: "rds-emulator" and the version.
[[nodiscard]] std::string_view firmwareVersion();

class CommandDecoder final : public LineDecoder {
public:
    // A command whose last byte came more than this long ago is dropped.
    static constexpr double kResyncSeconds = 1.0;

    explicit CommandDecoder(StatusAnswer answer = StatusAnswer::Running) : answer_(answer) {}

    // `now`: seconds on any steady clock; the completion stamp of a command is the `now` of its
    // last byte.
    FeedResult feed(std::uint8_t byte, double now) override;

    // Drops a command left incomplete for more than kResyncSeconds at `now`, with no further
    // byte needed to notice it.
    std::optional<DecoderEvent> expire(double now) override;

    // While a command is incomplete: the time after which expire() drops it.
    [[nodiscard]] std::optional<double> resyncDeadline() const override;

    [[nodiscard]] const EncoderState& state() const override { return state_; }

private:
    DecoderEvent drop(double now);
    DecoderEvent complete(double now, FeedResult& result);

    StatusAnswer answer_;
    EncoderState state_;
    std::optional<std::uint8_t> command_;  // the command under way
    std::array<std::uint8_t, 1 + kMaxTextLength> data_{};
    std::size_t received_ = 0;
    std::size_t expected_ = 0;
    double lastByteAt_ = 0.0;
};

// The limits a decoder checks a received value against: the 5-bit programme type of the
// groups, and the clock's hour and minute.
inline constexpr std::uint8_t kMaxPty = protocol::group::kPtyMask;
inline constexpr std::uint8_t kLastHour = 23;
inline constexpr std::uint8_t kLastMinute = 59;

// A byte as the log writes it: 0x3D.
[[nodiscard]] std::string hexByte(std::uint8_t byte);

// A text as one readable token: "HELLO" with bytes outside printable ASCII, the quote and the
// backslash written as \xHH.
[[nodiscard]] std::string quoteText(const std::string& text);

}  // namespace kem::emulator
