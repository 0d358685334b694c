// The network address a program serves (the emulator instead of a pseudo-terminal, kem-rds-ctl
// listen for playout systems): tcp://HOST:PORT or udp://HOST:PORT, HOST an IPv4 address, a
// name, or an IPv6 address in brackets ("tcp://[::1]:4001"); port 0 lets the system choose one.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kem::platform {

enum class NetworkProtocol : std::uint8_t { Tcp, Udp };

struct ListenAddress {
    NetworkProtocol protocol = NetworkProtocol::Tcp;
    std::string host;  // without brackets
    std::uint16_t port = 0;

    friend bool operator==(const ListenAddress&, const ListenAddress&) = default;
};

// Nothing when `text` is no such address.
[[nodiscard]] std::optional<ListenAddress> parseListenAddress(std::string_view text);

// "tcp://HOST:PORT", an IPv6 host in brackets.
[[nodiscard]] std::string formatListenAddress(const ListenAddress& address);

}  // namespace kem::platform
