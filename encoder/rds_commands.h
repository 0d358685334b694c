// The encoder's wire protocol (rds_dll/PROTOCOL.md) and the RDS fields it sets: command bytes,
// status answers, limits and codes, shared by the program, the encoder library and the emulator.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kem::protocol {

enum class Command : std::uint8_t {
    StatusQuery = 0x30,  // answered with one byte: kAnswerRunning or kAnswerProgramming
    Clock = 52,          // date high, date low, UTC hour, minute, offset in half hours
    Pi = 53,             // PI high, PI low
    Af = 54,             // count, three AF codes
    Text = 55,           // length (at most 64), the text in the RDS basic character set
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

// The longest output text command 55 carries: the 64 characters of an IEC 62106 RadioText.
inline constexpr std::size_t kMaxTextLength = 64;

// IEC 62106 AF method A codes: 1 to 204 are 87.6 to 107.9 MHz in 100 kHz steps, 205 fills a
// pair, 224 means "no AF exists" and 224 + n announces n frequencies (up to 249).
inline constexpr std::uint8_t kFirstAfCode = 1;
inline constexpr std::uint8_t kLastAfCode = 204;
inline constexpr std::uint8_t kAfFillerCode = 205;
inline constexpr std::uint8_t kNoAfCode = 224;
inline constexpr std::uint8_t kLastAfCountCode = 249;

// IEC 62106 block B: group type code in bits 15-12, version in bit 11 (0 = A), TP in bit 10,
// PTY in bits 9-5; the low five bits belong to the group type.
namespace group {
inline constexpr std::uint16_t kType0A = 0x0000;
inline constexpr std::uint16_t kType2A = 0x2000;
inline constexpr std::uint16_t kType4A = 0x4000;
inline constexpr int kTypeShift = 11;  // group type code and version together
inline constexpr int kTpShift = 10;
inline constexpr int kPtyShift = 5;
inline constexpr std::uint16_t kPtyMask = 0x1F;
// 0A: TA in bit 4, MS in bit 3, one decoder-identification bit in bit 2, segment in bits 1-0.
inline constexpr int kTaShift = 4;
inline constexpr int kMsShift = 3;
inline constexpr int kDiShift = 2;
inline constexpr std::uint16_t kPsSegmentMask = 0x3;
// 2A: text A/B flag in bit 4, segment in bits 3-0.
inline constexpr int kAbShift = 4;
inline constexpr std::uint16_t kRadioTextSegmentMask = 0xF;
}  // namespace group

[[nodiscard]] constexpr std::uint8_t byte(Command command) {
    return static_cast<std::uint8_t>(command);
}

}  // namespace kem::protocol
