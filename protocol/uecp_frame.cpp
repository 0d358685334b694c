#include "uecp_frame.h"

#include <stdexcept>

namespace kem::uecp {
namespace {

// ADD (2), SQC, MFL, then MSG, then the CRC (2).
constexpr std::size_t kHeader = 4;
constexpr std::size_t kCrc = 2;
constexpr std::size_t kMaxBody = kHeader + kMaxMessage + kCrc;

}  // namespace

std::uint16_t crc16(std::span<const std::uint8_t> bytes) {
    std::uint16_t crc = 0xFFFF;
    for (const std::uint8_t byte : bytes) {
        crc ^= static_cast<std::uint16_t>(byte << 8);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x8000) ? static_cast<std::uint16_t>((crc << 1) ^ 0x1021)
                                 : static_cast<std::uint16_t>(crc << 1);
    }
    return static_cast<std::uint16_t>(crc ^ 0xFFFF);
}

void appendStuffed(std::span<const std::uint8_t> bytes, Bytes& out) {
    for (const std::uint8_t byte : bytes) {
        if (byte >= kEscape) {
            out.push_back(kEscape);
            out.push_back(static_cast<std::uint8_t>(byte - kEscape));
        } else {
            out.push_back(byte);
        }
    }
}

Bytes encodeFrame(const Frame& frame) {
    if (frame.message.size() > kMaxMessage)
        throw std::length_error("UECP message longer than 255 bytes");
    Bytes body{static_cast<std::uint8_t>(frame.address >> 8),
               static_cast<std::uint8_t>(frame.address & 0xFF), frame.sequence,
               static_cast<std::uint8_t>(frame.message.size())};
    body.insert(body.end(), frame.message.begin(), frame.message.end());
    const std::uint16_t crc = crc16(body);
    body.push_back(static_cast<std::uint8_t>(crc >> 8));
    body.push_back(static_cast<std::uint8_t>(crc & 0xFF));

    Bytes wire{kStart};
    wire.reserve(body.size() * 2 + 2);
    appendStuffed(body, wire);
    wire.push_back(kStop);
    return wire;
}

std::uint8_t acknowledgementCodeFor(FrameError error) {
    // UECP acknowledgement codes: 1 CRC error, 10 end missing, 11 buffer overflow, 12 bad
    // stuffing, 13 unexpected end of message.
    switch (error) {
        case FrameError::None:
            return 0;
        case FrameError::BadCrc:
            return 1;
        case FrameError::BadStuffing:
            return 12;
        case FrameError::LengthMismatch:
            return 13;
        case FrameError::Oversize:
            return 11;
        case FrameError::EndMissing:
            return 10;
    }
    return 9;
}

std::optional<ReadResult> FrameReader::push(std::uint8_t byte) {
    if (byte == kStart) {
        const bool interrupted = state_ != State::Idle;
        const ReadResult dropped = interrupted ? conclude(FrameError::EndMissing) : ReadResult{};
        body_.clear();
        state_ = State::InFrame;
        if (interrupted)
            return dropped;
        return std::nullopt;
    }
    switch (state_) {
        case State::Idle:
            return std::nullopt;
        case State::Escape:
            if (byte > 2)
                return conclude(FrameError::BadStuffing);
            state_ = State::InFrame;
            byte = static_cast<std::uint8_t>(kEscape + byte);
            break;
        case State::InFrame:
            if (byte == kStop)
                return finish();
            if (byte == kEscape) {
                state_ = State::Escape;
                return std::nullopt;
            }
            break;
    }
    if (body_.size() == kMaxBody)
        return conclude(FrameError::Oversize);
    body_.push_back(byte);
    return std::nullopt;
}

std::vector<ReadResult> FrameReader::feed(std::span<const std::uint8_t> bytes) {
    std::vector<ReadResult> results;
    for (const std::uint8_t byte : bytes)
        if (auto result = push(byte))
            results.push_back(std::move(*result));
    return results;
}

void FrameReader::reset() {
    state_ = State::Idle;
    body_.clear();
}

ReadResult FrameReader::finish() {
    if (body_.size() < kHeader + kCrc || body_.size() != kHeader + body_[3] + kCrc)
        return conclude(FrameError::LengthMismatch);
    const std::size_t crcAt = body_.size() - kCrc;
    const auto received = static_cast<std::uint16_t>((body_[crcAt] << 8) | body_[crcAt + 1]);
    const bool crcOk = crc16(std::span(body_).first(crcAt)) == received;
    return conclude(crcOk ? FrameError::None : FrameError::BadCrc);
}

ReadResult FrameReader::conclude(FrameError error) {
    ReadResult result;
    result.error = error;
    if (body_.size() >= kHeader) {
        result.frame.address = static_cast<std::uint16_t>((body_[0] << 8) | body_[1]);
        result.frame.sequence = body_[2];
        const std::size_t end = body_.size() >= kHeader + kCrc ? body_.size() - kCrc : kHeader;
        result.frame.message.assign(body_.begin() + kHeader, body_.begin() + end);
    }
    body_.clear();
    state_ = State::Idle;
    return result;
}

}  // namespace kem::uecp
