// How the library reaches the encoder: the port (string setting 1) read as a serial device or
// a tcp:// or udp:// address, and the [Encoder] section of the settings file (protocol, UECP
// address, acknowledgements). A value that can't be used is an error, never a guess.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kem::rds {

class SettingsStore;

enum class Transport : std::uint8_t { Serial, Tcp, Udp };

struct PortAddress {
    Transport transport = Transport::Serial;
    std::string device;  // Serial: the device path or bare name
    std::string host;    // Tcp, Udp: a host name, IPv4 address or IPv6 address (no brackets)
    std::uint16_t port = 0;

    friend bool operator==(const PortAddress&, const PortAddress&) = default;
};

// "tcp://HOST:PORT" or "udp://HOST:PORT" (an IPv6 host in brackets: "tcp://[::1]:4001"), the
// scheme in either case; anything else names a serial device. Nothing for an empty text or an
// address without a host, without a port, or with a port outside 1-65535.
[[nodiscard]] std::optional<PortAddress> parsePortAddress(std::string_view text);

enum class WireProtocol : std::uint8_t { Kem, Uecp, Ascii };

struct EncoderSettings {
    WireProtocol protocol = WireProtocol::Kem;
    std::uint16_t site = 0;    // UECP site address, 0-1023 (0: all)
    std::uint8_t encoder = 0;  // UECP encoder address, 0-63 (0: all)
    bool acknowledge = false;  // UECP: number frames and wait for the encoder's acknowledgement

    friend bool operator==(const EncoderSettings&, const EncoderSettings&) = default;

    // The [Encoder] section: Protocol=KEM|UECP|ASCII, Site=0-1023, Encoder=0-63, Acknowledge=0|1. A
    // missing or empty key keeps its default; nothing when a value is present but can't be used.
    static std::optional<EncoderSettings> fromSettings(const SettingsStore& settings);
};

}  // namespace kem::rds
