#include "allowed_senders.h"

#include <algorithm>
#include <charconv>

namespace kem::ctl {
namespace {

constexpr unsigned kMappedPrefix = 96;

IpAddress mapped(const std::array<std::uint8_t, 4>& v4) {
    IpAddress address{};
    address[10] = 0xff;
    address[11] = 0xff;
    std::copy(v4.begin(), v4.end(), address.begin() + 12);
    return address;
}

// A number of 1 to `digits` digits of `base` that fits `most`, the whole of `text`.
std::optional<unsigned> readNumber(std::string_view text, int base, std::size_t digits,
                                   unsigned most) {
    if (text.empty() || text.size() > digits)
        return std::nullopt;
    unsigned value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    if (error != std::errc() || end != text.data() + text.size() || value > most)
        return std::nullopt;
    return value;
}

std::optional<std::array<std::uint8_t, 4>> parseIpv4(std::string_view text) {
    std::array<std::uint8_t, 4> bytes{};
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const auto dot = text.find('.');
        const bool last = i + 1 == bytes.size();
        if ((dot == std::string_view::npos) != last)
            return std::nullopt;
        const std::string_view part = text.substr(0, dot);
        // No leading zeros: "010" reads as octal to some tools and as ten to others.
        if (part.size() > 1 && part.front() == '0')
            return std::nullopt;
        const auto value = readNumber(part, 10, 3, 255);
        if (!value)
            return std::nullopt;
        bytes[i] = static_cast<std::uint8_t>(*value);
        text = last ? std::string_view{} : text.substr(dot + 1);
    }
    return bytes;
}

// The 16-bit groups of one side of "::" (or of the whole address), an IPv4 tail taking two.
std::optional<std::vector<std::uint16_t>> parseGroups(std::string_view text, bool mayEndInIpv4) {
    std::vector<std::uint16_t> groups;
    if (text.empty())
        return groups;
    for (;;) {
        const auto colon = text.find(':');
        const std::string_view part = text.substr(0, colon);
        if (colon == std::string_view::npos && mayEndInIpv4 &&
            part.find('.') != std::string_view::npos) {
            const auto v4 = parseIpv4(part);
            if (!v4)
                return std::nullopt;
            groups.push_back(static_cast<std::uint16_t>((*v4)[0] << 8 | (*v4)[1]));
            groups.push_back(static_cast<std::uint16_t>((*v4)[2] << 8 | (*v4)[3]));
            return groups;
        }
        const auto value = readNumber(part, 16, 4, 0xffff);
        if (!value || groups.size() == 8)
            return std::nullopt;
        groups.push_back(static_cast<std::uint16_t>(*value));
        if (colon == std::string_view::npos)
            return groups;
        text.remove_prefix(colon + 1);
    }
}

std::optional<IpAddress> parseIpv6(std::string_view text) {
    std::vector<std::uint16_t> head;
    std::vector<std::uint16_t> tail;
    const auto gap = text.find("::");
    if (gap != std::string_view::npos) {
        if (text.find("::", gap + 1) != std::string_view::npos)
            return std::nullopt;
        auto before = parseGroups(text.substr(0, gap), false);
        auto after = parseGroups(text.substr(gap + 2), true);
        if (!before || !after || before->size() + after->size() > 7)
            return std::nullopt;
        head = std::move(*before);
        tail = std::move(*after);
    } else {
        auto all = parseGroups(text, true);
        if (!all || all->size() != 8)
            return std::nullopt;
        head = std::move(*all);
    }
    IpAddress address{};
    const auto put = [&](std::size_t group, std::uint16_t value) {
        address[2 * group] = static_cast<std::uint8_t>(value >> 8);
        address[2 * group + 1] = static_cast<std::uint8_t>(value);
    };
    for (std::size_t i = 0; i < head.size(); ++i)
        put(i, head[i]);
    for (std::size_t i = 0; i < tail.size(); ++i)
        put(8 - tail.size() + i, tail[i]);
    return address;
}

}  // namespace

std::optional<IpAddress> parseIpAddress(std::string_view text) {
    if (text.find(':') == std::string_view::npos) {
        if (const auto v4 = parseIpv4(text))
            return mapped(*v4);
        return std::nullopt;
    }
    return parseIpv6(text);
}

std::optional<IpNetwork> parseIpNetwork(std::string_view text) {
    const auto slash = text.find('/');
    const std::string_view addressText = text.substr(0, slash);
    const auto address = parseIpAddress(addressText);
    if (!address)
        return std::nullopt;
    const bool v4 = addressText.find(':') == std::string_view::npos;
    const unsigned length = v4 ? 32 : 128;
    unsigned prefix = length;
    if (slash != std::string_view::npos) {
        const std::string_view prefixText = text.substr(slash + 1);
        if (prefixText.size() > 1 && prefixText.front() == '0')
            return std::nullopt;
        const auto read = readNumber(prefixText, 10, 3, length);
        if (!read)
            return std::nullopt;
        prefix = *read;
    }
    IpNetwork network{*address, v4 ? prefix + kMappedPrefix : prefix};
    for (unsigned bit = network.prefix; bit < 128; ++bit)
        network.address[bit / 8] &= static_cast<std::uint8_t>(~(0x80u >> (bit % 8)));
    return network;
}

std::optional<IpAddress> ipAddressOf(std::span<const std::uint8_t> raw) {
    if (raw.size() == 4) {
        std::array<std::uint8_t, 4> v4{};
        std::copy(raw.begin(), raw.end(), v4.begin());
        return mapped(v4);
    }
    if (raw.size() == 16) {
        IpAddress address{};
        std::copy(raw.begin(), raw.end(), address.begin());
        return address;
    }
    return std::nullopt;
}

bool contains(const IpNetwork& network, const IpAddress& address) {
    for (unsigned bit = 0; bit < network.prefix; bit += 8) {
        const unsigned bits = std::min(8u, network.prefix - bit);
        const auto mask = static_cast<std::uint8_t>(0xff00u >> bits);
        if ((address[bit / 8] & mask) != (network.address[bit / 8] & mask))
            return false;
    }
    return true;
}

namespace {

const std::array<IpNetwork, 2>& loopbackNetworks() {
    static const std::array<IpNetwork, 2> networks{*parseIpNetwork("127.0.0.0/8"),
                                                   *parseIpNetwork("::1/128")};
    return networks;
}

}  // namespace

bool isIpv4Mapped(const IpAddress& address) {
    return contains(IpNetwork{mapped({}), kMappedPrefix}, address);
}

bool isLoopback(const IpAddress& address) {
    return std::ranges::any_of(
        loopbackNetworks(), [&](const IpNetwork& network) { return contains(network, address); });
}

AllowedSenders::AllowedSenders()
    : networks_(loopbackNetworks().begin(), loopbackNetworks().end()) {}

bool AllowedSenders::allows(const IpAddress& address) const {
    return std::any_of(networks_.begin(), networks_.end(),
                       [&](const IpNetwork& network) { return contains(network, address); });
}

}  // namespace kem::ctl
