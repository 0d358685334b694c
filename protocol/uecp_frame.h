// UECP frames (EBU SPB 490, IEC 62106-10): the link layer between a studio and an RDS
// encoder, shared by the encoder library and the emulator. Plain C++, no I/O.
//
//   FE | ADD hi lo | SQC | MFL | MSG (MFL bytes) | CRC hi lo | FF
//
// ADD is the site (10 bits) and the encoder (6 bits), 0 meaning all; SQC numbers the frame
// (0: not numbered); the CRC covers ADD to the end of MSG. Between FE and FF the bytes FD, FE
// and FF are sent as FD 00, FD 01 and FD 02, the CRC included.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace kem::uecp {

using Bytes = std::vector<std::uint8_t>;

inline constexpr std::uint8_t kStart = 0xFE;
inline constexpr std::uint8_t kStop = 0xFF;
inline constexpr std::uint8_t kEscape = 0xFD;
inline constexpr std::size_t kMaxMessage = 255;
inline constexpr std::uint16_t kMaxSite = 1023;
inline constexpr std::uint8_t kMaxEncoder = 63;

// CRC-16 over `bytes`: polynomial 0x1021, initial 0xFFFF, not reflected, final XOR 0xFFFF
// ("123456789" gives 0xD64E).
[[nodiscard]] std::uint16_t crc16(std::span<const std::uint8_t> bytes);

// The address field of `site` (0-1023) and `encoder` (0-63); higher bits are dropped.
[[nodiscard]] constexpr std::uint16_t address(std::uint16_t site, std::uint8_t encoder) {
    return static_cast<std::uint16_t>(((site & 0x3FF) << 6) | (encoder & 0x3F));
}
[[nodiscard]] constexpr std::uint16_t siteOf(std::uint16_t address) {
    return address >> 6;
}
[[nodiscard]] constexpr std::uint8_t encoderOf(std::uint16_t address) {
    return address & 0x3F;
}

// `bytes` with FD, FE and FF escaped, appended to `out`.
void appendStuffed(std::span<const std::uint8_t> bytes, Bytes& out);

struct Frame {
    std::uint16_t address = 0;
    std::uint8_t sequence = 0;  // SQC
    Bytes message;              // MSG: the message elements, unstuffed

    friend bool operator==(const Frame&, const Frame&) = default;
};

// The frame as it goes on the wire, FE to FF. A message longer than kMaxMessage throws
// std::length_error.
[[nodiscard]] Bytes encodeFrame(const Frame& frame);

enum class FrameError : std::uint8_t {
    None,
    BadCrc,          // the CRC doesn't match ADD, SQC, MFL and MSG
    BadStuffing,     // FD followed by anything but 00, 01 or 02
    LengthMismatch,  // MFL doesn't match the bytes between MFL and the CRC (or too few bytes)
    Oversize,        // more bytes than the longest frame holds before FF
    EndMissing,      // a new FE before the FF of the frame in progress
};

// What a frame reader gives for each frame it ends: the frame, or why it was dropped. For a
// bad CRC or a length mismatch, `frame` holds what could be read (its address and SQC tell
// whom to answer).
struct ReadResult {
    FrameError error = FrameError::None;
    Frame frame;

    [[nodiscard]] bool ok() const { return error == FrameError::None; }
};

// The UECP acknowledgement code that answers a frame dropped for `error` (0 for None).
[[nodiscard]] std::uint8_t acknowledgementCodeFor(FrameError error);

// Takes the byte stream from the wire and gives frames. Bytes outside a frame are skipped;
// after an error the reader waits for the next FE. Its memory is bounded by the longest frame.
class FrameReader {
public:
    // The result when `byte` ends a frame (its FF, or an error), else nothing.
    std::optional<ReadResult> push(std::uint8_t byte);
    // Every result that `bytes` give, in order.
    std::vector<ReadResult> feed(std::span<const std::uint8_t> bytes);
    // Forgets a frame in progress.
    void reset();

private:
    enum class State : std::uint8_t { Idle, InFrame, Escape };

    ReadResult finish();
    ReadResult conclude(FrameError error);

    State state_ = State::Idle;
    Bytes body_;  // unstuffed ADD, SQC, MFL, MSG and CRC
};

}  // namespace kem::uecp
