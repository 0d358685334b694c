// kem-rds-ctl listen's --allow on any text, and who it lets in (ctl/allowed_senders.h): an
// address reads as the system's own reader (inet_pton) reads it, IPv4 as the IPv6 address that
// maps it; a network keeps no bit past its prefix and holds exactly the addresses that share its
// prefix's bits; the loopback is always let in, and each network added lets its addresses in.
//
// Input: all of it is the text given to parseIpAddress and parseIpNetwork. Read again from the
// front: an address (16 bytes), a sender (16 bytes), a prefix length (% 129), an IPv4 address
// (4 bytes) and its prefix length (% 33).
#include <arpa/inet.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "allowed_senders.h"
#include "fuzz_input.h"

namespace {

using kem::fuzz::fail;
using kem::fuzz::FuzzInput;
using kem::fuzz::printable;
using namespace kem::ctl;

constexpr unsigned kMappedPrefix = 96;

// The address as inet_pton reads it: IPv6 when the text has a colon, else dotted IPv4.
std::optional<IpAddress> systemAddress(std::string_view text) {
    if (text.find('\0') != std::string_view::npos)
        return std::nullopt;
    const std::string zeroEnded(text);
    IpAddress address{};
    if (text.find(':') != std::string_view::npos) {
        if (inet_pton(AF_INET6, zeroEnded.c_str(), address.data()) != 1)
            return std::nullopt;
        return address;
    }
    std::array<std::uint8_t, 4> v4{};
    if (inet_pton(AF_INET, zeroEnded.c_str(), v4.data()) != 1)
        return std::nullopt;
    address[10] = 0xff;
    address[11] = 0xff;
    std::copy(v4.begin(), v4.end(), address.begin() + 12);
    return address;
}

bool bit(const IpAddress& address, unsigned index) {
    return (address[index / 8] >> (7 - index % 8) & 1) != 0;
}

bool sharesPrefix(const IpAddress& a, const IpAddress& b, unsigned prefix) {
    for (unsigned index = 0; index < prefix; ++index) {
        if (bit(a, index) != bit(b, index))
            return false;
    }
    return true;
}

bool zeroPastPrefix(const IpNetwork& network) {
    for (unsigned index = network.prefix; index < 128; ++index) {
        if (bit(network.address, index))
            return false;
    }
    return true;
}

std::string ipv6Text(const IpAddress& address) {
    std::string text;
    for (std::size_t group = 0; group < 8; ++group) {
        char part[8];
        std::snprintf(part, sizeof part, "%s%x", group == 0 ? "" : ":",
                      unsigned{address[2 * group]} << 8 | address[2 * group + 1]);
        text += part;
    }
    return text;
}

void checkText(std::string_view text) {
    const auto address = parseIpAddress(text);
    if (address != systemAddress(text))
        fail("parseIpAddress and inet_pton read " + printable(text) + " apart");

    const auto network = parseIpNetwork(text);
    const auto slash = text.find('/');
    const auto own = parseIpAddress(text.substr(0, slash));
    if (network && !own)
        fail("a network taken whose address is none: " + printable(text));
    if (!network) {
        if (own && slash == std::string_view::npos)
            fail("an address alone not taken as a network: " + printable(text));
        return;
    }
    const bool v4 = text.substr(0, slash).find(':') == std::string_view::npos;
    if (network->prefix > 128 || (v4 && network->prefix < kMappedPrefix) ||
        !zeroPastPrefix(*network))
        fail("a network with bits past its prefix, or a prefix out of range: " + printable(text));
    if (!contains(*network, *own) || !sharesPrefix(network->address, *own, network->prefix))
        fail("a network that does not hold its own address: " + printable(text));
    if (slash == std::string_view::npos && network->prefix != 128)
        fail("a bare address is not itself alone: " + printable(text));
}

void checkNetworks(FuzzInput& in) {
    IpAddress address{};
    IpAddress sender{};
    for (auto& byte : address)
        byte = in.byte();
    for (auto& byte : sender)
        byte = in.byte();
    const unsigned prefix = in.byte() % 129;

    const std::string text = ipv6Text(address) + "/" + std::to_string(prefix);
    const auto network = parseIpNetwork(text);
    if (!network || network->prefix != prefix || !zeroPastPrefix(*network) ||
        !sharesPrefix(network->address, address, prefix))
        fail("the network " + text + " read otherwise");
    if (contains(*network, sender) != sharesPrefix(address, sender, prefix))
        fail("contains() differs from the prefix's bits for " + text + " and " + ipv6Text(sender));

    std::array<std::uint8_t, 4> v4{};
    for (auto& byte : v4)
        byte = in.byte();
    const unsigned v4Prefix = in.byte() % 33;
    const std::string dotted = std::to_string(v4[0]) + "." + std::to_string(v4[1]) + "." +
                               std::to_string(v4[2]) + "." + std::to_string(v4[3]);
    const auto v4Network = parseIpNetwork(dotted + "/" + std::to_string(v4Prefix));
    const auto v4Address = ipAddressOf(v4);
    if (!v4Network || !v4Address || v4Network->prefix != v4Prefix + kMappedPrefix ||
        !contains(*v4Network, *v4Address) || parseIpAddress(dotted) != v4Address)
        fail("the IPv4 network " + dotted + "/" + std::to_string(v4Prefix) + " read otherwise");
    if (ipAddressOf(sender) != sender)
        fail("ipAddressOf() changes an IPv6 address");

    const auto loopback4 = *parseIpNetwork("127.0.0.0/8");
    const auto loopback6 = *parseIpAddress("::1");
    AllowedSenders allowed;
    const bool loopback = contains(loopback4, sender) || sender == loopback6;
    if (allowed.allows(sender) != loopback)
        fail("the loopback alone is let in by default, not " + ipv6Text(sender));
    allowed.add(*network);
    if (allowed.allows(sender) != (loopback || contains(*network, sender)))
        fail("an added network lets in its own addresses alone");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    checkText(std::string_view(reinterpret_cast<const char*>(data), size));
    FuzzInput in(data, size);
    checkNetworks(in);
    return 0;
}
