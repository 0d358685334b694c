// The client end of a pseudo-terminal, opened raw as a serial port library opens it: what a
// test uses to talk to the emulator through its link with plain POSIX calls.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kem::test {

class PortClient {
public:
    // Opens `path` raw, 8N1, and drops whatever waited on the line; `exclusive` also takes
    // the line for itself (TIOCEXCL). Throws std::runtime_error when the port can't be opened.
    explicit PortClient(const std::string& path, bool exclusive = false);
    ~PortClient();
    PortClient(const PortClient&) = delete;
    PortClient& operator=(const PortClient&) = delete;

    // Writes all of `bytes`; throws std::runtime_error when the line takes fewer.
    void write(const std::vector<std::uint8_t>& bytes) const;
    void write(std::string_view bytes) const;

    // The next byte, or nothing when none came within `timeout`.
    [[nodiscard]] std::optional<std::uint8_t> readByte(std::chrono::milliseconds timeout) const;
    // What arrives within `timeout`, read until `count` bytes came.
    [[nodiscard]] std::string read(std::size_t count, std::chrono::milliseconds timeout) const;

private:
    int fd_;
};

}  // namespace kem::test
