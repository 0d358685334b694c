#include "listen_address.h"

#include <charconv>

namespace kem::platform {
namespace {

constexpr std::string_view kTcp = "tcp://";
constexpr std::string_view kUdp = "udp://";

}  // namespace

std::optional<ListenAddress> parseListenAddress(std::string_view text) {
    ListenAddress address;
    if (text.starts_with(kTcp)) {
        address.protocol = NetworkProtocol::Tcp;
        text.remove_prefix(kTcp.size());
    } else if (text.starts_with(kUdp)) {
        address.protocol = NetworkProtocol::Udp;
        text.remove_prefix(kUdp.size());
    } else {
        return std::nullopt;
    }
    std::string_view host;
    std::string_view port;
    if (text.starts_with('[')) {
        const auto close = text.find(']');
        if (close == text.npos || close + 1 >= text.size() || text[close + 1] != ':')
            return std::nullopt;
        host = text.substr(1, close - 1);
        port = text.substr(close + 2);
        if (host.find(':') == host.npos)
            return std::nullopt;  // brackets are for IPv6 addresses
    } else {
        const auto colon = text.rfind(':');
        if (colon == text.npos)
            return std::nullopt;
        host = text.substr(0, colon);
        port = text.substr(colon + 1);
        if (host.find(':') != host.npos)
            return std::nullopt;  // an IPv6 address needs its brackets
    }
    if (host.empty() || port.empty() || host.find_first_of(" /[]") != host.npos)
        return std::nullopt;
    const auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), address.port);
    if (error != std::errc() || end != port.data() + port.size())
        return std::nullopt;
    address.host = std::string(host);
    return address;
}

std::string formatListenAddress(const ListenAddress& address) {
    std::string text(address.protocol == NetworkProtocol::Tcp ? kTcp : kUdp);
    const bool ipv6 = address.host.find(':') != std::string::npos;
    text += ipv6 ? "[" + address.host + "]" : address.host;
    text += ':' + std::to_string(address.port);
    return text;
}

}  // namespace kem::platform
