// The encoder's side of the ASCII command set (rds_dll/PROTOCOL.md, "ASCII"): takes the line
// one byte at a time, reads a command at each line end with the shared command codec, applies
// it to the same EncoderState the other protocols set, and answers each line as the family
// does: `+` done, `!` unknown command, `-` bad value, or the value asked for. Like
// CommandDecoder, no I/O and no clock of its own.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "ascii_command.h"
#include "command_decoder.h"

namespace kem::emulator {

class AsciiDecoder final : public LineDecoder {
public:
    // A line left without its end for longer than this is dropped, as a command is.
    static constexpr double kResyncSeconds = CommandDecoder::kResyncSeconds;

    // `echo`: the terminal echo is on from the start, as after ECHO=1.
    explicit AsciiDecoder(bool echo = false);

    FeedResult feed(std::uint8_t byte, double now) override;
    std::optional<DecoderEvent> expire(double now) override;
    [[nodiscard]] std::optional<double> resyncDeadline() const override;
    [[nodiscard]] const EncoderState& state() const override { return state_; }

private:
    struct Reply {
        protocol::ascii::Answer answer = protocol::ascii::Answer::Done;
        std::optional<std::string> value;  // a query's answer instead
    };

    void take(double now, FeedResult& result);
    Reply apply(const protocol::ascii::Command& command, double now, std::string& description);
    Reply set(const std::string& name, const std::string& value, double now);
    [[nodiscard]] std::optional<std::string> query(const std::string& name, double now) const;
    // The static PS stands only while no dynamic PS text is set.
    void showPs();
    // Sets the running clock from the local date, time and offset held; false when that
    // instant has no date word.
    bool setClock(const protocol::ascii::LocalDate& date, const protocol::ascii::LocalTime& time,
                  int offsetHalfHours, double now);
    // The local date and time the clock shows at `now`.
    void localNow(double now, protocol::ascii::LocalDate& date,
                  protocol::ascii::LocalTime& time) const;

    EncoderState state_;
    std::string line_;
    bool overlong_ = false;  // the line under way passed kMaxLineLength: answered `-`
    bool inLine_ = false;
    double lastByteAt_ = 0.0;

    std::string ps_;  // PS=, shown while no DPS1= text is set
    // The clock as set: local date, time and offset, the moment TIME= (or a later DATE= or
    // LTO=) took effect.
    protocol::ascii::LocalDate date_;
    protocol::ascii::LocalTime time_;
    int offsetHalfHours_ = 0;
    bool timeSet_ = false;
    double clockSetAt_ = 0.0;
    bool rtPlusToggle_ = false;  // changes with each RTP=
    bool echo_ = false;          // ECHO=1: every byte taken goes back as it comes
};

}  // namespace kem::emulator
