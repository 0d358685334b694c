// The link to the encoder: a serial device, a TCP connection or UDP datagrams, each an open
// handle (a file descriptor on Linux; a HANDLE or a SOCKET on Windows) whose every write, read
// and wait is bounded in time. What the encoder sends
// is read only when asked for, into a fixed buffer, so a peer that floods the line costs no
// memory.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "encoder_settings.h"
#include "line_settings.h"
#include "unique_handle.h"

namespace kem::rds {

// The causes of a failed open that are the library's own words, not the system's.
inline constexpr const char* kBusyCause = "busy: held by another program";
inline constexpr const char* kNotSerialCause = "not a serial device";
inline constexpr const char* kNotLocalPortCause = "not a port of this computer";
inline constexpr const char* kLineSettingsCause = "the port refuses the line settings";
inline constexpr const char* kHostNotFoundCause = "host not found";
inline constexpr const char* kNoConnectionCause = "no connection within 1000 ms";

class EncoderLink {
public:
    static constexpr std::chrono::milliseconds kWriteTimeout{1000};
    static constexpr std::chrono::milliseconds kConnectTimeout{1000};
    // A serial device held by another of our processes (the window and a playout system's
    // command at once; on Windows, by any program, as ports open exclusively) is waited for
    // this long before the open fails.
    static constexpr std::chrono::milliseconds kBusyWait{2000};
    static constexpr std::size_t kInputBuffer = 4096;

    // Opens the port, discarding input already waiting. Nothing when it can't be opened: a
    // device that is missing, no character device, a pseudo-terminal of another user, or
    // already open through this library (by any path to it); a host that doesn't resolve
    // within kConnectTimeout; a TCP peer that doesn't accept within kConnectTimeout. `failure`
    // then says why in a few English words (kBusyCause, the system's text for its error code),
    // for RDSLastError.
    static std::unique_ptr<EncoderLink> open(const PortAddress& address, const LineSettings& line,
                                             std::string& failure);

    virtual ~EncoderLink() = default;
    EncoderLink(const EncoderLink&) = delete;
    EncoderLink& operator=(const EncoderLink&) = delete;

    // Writes the bytes (for UDP: one datagram), waiting at most kWriteTimeout for them to
    // leave. After a failure the link is broken and every later write fails at once.
    bool write(std::span<const std::uint8_t> bytes);

    // Waits at most `wait` for input and returns what came, at most kInputBuffer bytes; valid
    // until the next call. Empty when nothing came in time; a peer that is gone breaks the
    // link.
    std::span<const std::uint8_t> read(std::chrono::milliseconds wait);

    // Drops the input that waits.
    virtual void discardInput();

    // How long `bytes` just written need to reach the encoder beyond the write: on a serial
    // line their time on the wire at its speed; nothing on a socket.
    [[nodiscard]] virtual std::chrono::milliseconds timeOnLine(std::size_t /*bytes*/) const {
        return {};
    }

    [[nodiscard]] bool broken() const { return broken_; }
    // Breaks the link as a failed write does: the encoder stopped answering, so what is sent
    // next would be lost without a word. Later writes fail at once.
    void breakOff() { broken_ = true; }

protected:
    explicit EncoderLink(platform::UniqueHandle handle) : handle_(std::move(handle)) {}

    [[nodiscard]] platform::NativeHandle handle() const { return handle_.get(); }
    // One attempt to send; as write(2).
    virtual long sendSome(std::span<const std::uint8_t> bytes);

private:
    platform::UniqueHandle handle_;
    bool broken_ = false;
    std::array<std::uint8_t, kInputBuffer> input_{};
};

}  // namespace kem::rds
