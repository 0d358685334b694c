// The encoder's byte protocol (rds_dll/PROTOCOL.md): command bytes, status answers and the data
// each command carries, shared by the program, the encoder library and the emulator.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "rds.h"

namespace kem::protocol {

enum class Command : std::uint8_t {
    StatusQuery = 0x30,  // answered with one byte: kAnswerRunning or kAnswerProgramming
    Clock = 52,          // date high, date low, UTC hour, minute, offset in half hours
    Pi = 53,             // PI high, PI low
    Af = 54,             // count, three AF codes
    Text = 55,           // length (at most kMaxTextLength), the text in the RDS basic character set
    SwitchTime = 58,     // seconds between PS steps
    CharsPerStep = 59,   // characters a PS step moves on
    OnAir = 60,          // puts the text just sent on air
    Tp = 61,
    Ta = 62,
    Ms = 63,
    Pty = 64,
    DiDynamicPty = 65,      // decoder identification d3 ("No Static PTY")
    DiCompressed = 66,      // d2
    DiArtificialHead = 67,  // d1
    DiStereo = 68,          // d0
};

inline constexpr std::uint8_t kAnswerRunning = 'R';
inline constexpr std::uint8_t kAnswerProgramming = 'P';

// The AF command carries a count and three codes; unused slots hold kNoAfCode.
inline constexpr std::size_t kAfSlots = 3;

[[nodiscard]] constexpr std::uint8_t byte(Command command) {
    return static_cast<std::uint8_t>(command);
}

// Data bytes after the command byte. The text command's count is that of its length byte; the
// text's own bytes are added once the length is known.
[[nodiscard]] constexpr std::optional<std::size_t> dataLength(std::uint8_t commandByte) {
    switch (static_cast<Command>(commandByte)) {
        case Command::StatusQuery:
        case Command::OnAir:
            return 0;
        case Command::Clock:
            return 5;
        case Command::Pi:
            return 2;
        case Command::Af:
            return 4;
        case Command::Text:
        case Command::SwitchTime:
        case Command::CharsPerStep:
        case Command::Tp:
        case Command::Ta:
        case Command::Ms:
        case Command::Pty:
        case Command::DiDynamicPty:
        case Command::DiCompressed:
        case Command::DiArtificialHead:
        case Command::DiStereo:
            return 1;
    }
    return std::nullopt;
}

}  // namespace kem::protocol
