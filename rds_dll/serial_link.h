// The serial link to the encoder: an open port with every read and write
// bounded in time.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "line_settings.h"

class QSerialPort;

namespace kem::rds {

enum class EncoderStatus : std::uint8_t { NoAnswer, Programming, Running };

class SerialLink {
public:
    static constexpr std::chrono::milliseconds kWriteTimeout{1000};
    static constexpr std::chrono::milliseconds kStatusTimeout{250};

    // Opens `portName`: a device path, a symlink to a device, or a bare name under /dev.
    // Null when the port can't be opened with `line`.
    static std::unique_ptr<SerialLink> open(const std::string& portName, const LineSettings& line);

    ~SerialLink();
    SerialLink(const SerialLink&) = delete;
    SerialLink& operator=(const SerialLink&) = delete;

    // Discards stale input, sends the status query and waits for the first byte of the
    // answer.
    EncoderStatus queryStatus();

    // Writes the bytes, waiting at most kWriteTimeout for them to leave. After a failure the
    // link is broken and every later write fails at once.
    bool write(std::span<const std::uint8_t> bytes);

    [[nodiscard]] bool broken() const { return broken_; }

private:
    SerialLink(std::unique_ptr<QSerialPort> port, std::int32_t baud);

    std::unique_ptr<QSerialPort> port_;
    std::int32_t baud_;
    bool broken_ = false;
};

}  // namespace kem::rds
