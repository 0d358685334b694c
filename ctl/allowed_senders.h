// Who may send titles to kem-rds-ctl listen: the machine itself (its loopback addresses), and the
// networks given with --allow, written as an address and a prefix length ("192.168.1.0/24",
// "::1/128"; a bare address is itself alone). These are addresses only: how a packet came, which
// tells whether its address is true, is DoorKeeper's to judge (door_keeper.h).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace kem::ctl {

// An IPv4 address is kept as the IPv6 address that maps it (::ffff:a.b.c.d), with its prefix
// length counted from there (+96), so that a sender reaching a dual-stack socket is matched as
// the IPv4 sender it is.
using IpAddress = std::array<std::uint8_t, 16>;

struct IpNetwork {
    IpAddress address{};  // the bits past the prefix are zero
    unsigned prefix = 0;  // 0 to 128

    friend bool operator==(const IpNetwork&, const IpNetwork&) = default;
};

// The address in `text` (dotted IPv4, or IPv6 as RFC 4291 writes it, with "::" and an IPv4 tail);
// nothing for anything else (a name, a zone "%eth0", brackets).
[[nodiscard]] std::optional<IpAddress> parseIpAddress(std::string_view text);

// "ADDRESS/PREFIX" or "ADDRESS"; the bits past the prefix are dropped. Nothing for bad text or a
// prefix past the address's length (32 for IPv4, 128 for IPv6).
[[nodiscard]] std::optional<IpNetwork> parseIpNetwork(std::string_view text);

// `raw` as a socket gives it: 4 bytes of IPv4 or 16 of IPv6, in network order; nothing for any
// other size.
[[nodiscard]] std::optional<IpAddress> ipAddressOf(std::span<const std::uint8_t> raw);

[[nodiscard]] bool contains(const IpNetwork& network, const IpAddress& address);

// Whether `address` maps an IPv4 address (::ffff:a.b.c.d).
[[nodiscard]] bool isIpv4Mapped(const IpAddress& address);
// Whether `address` is a loopback address: in 127.0.0.0/8 or ::1.
[[nodiscard]] bool isLoopback(const IpAddress& address);

class AllowedSenders {
public:
    // The loopback networks: 127.0.0.0/8 and ::1/128.
    AllowedSenders();
    void add(const IpNetwork& network) { networks_.push_back(network); }
    [[nodiscard]] bool allows(const IpAddress& address) const;

private:
    std::vector<IpNetwork> networks_;
};

}  // namespace kem::ctl
