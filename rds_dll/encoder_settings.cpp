#include "encoder_settings.h"

#include <algorithm>
#include <cctype>

#include "letter_case.h"
#include "line_settings.h"
#include "numbers.h"
#include "settings_store.h"

namespace kem::rds {
namespace {

constexpr std::string_view kEncoderSection = "Encoder";

// A port number 1-65535, decimal digits only.
std::optional<std::uint16_t> portNumber(std::string_view text) {
    if (text.empty() || text.size() > 5 ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    const auto number = text::readWholeNumber(text);
    if (!number || *number < 1 || *number > 65535)
        return std::nullopt;
    return static_cast<std::uint16_t>(*number);
}

// A whole number within [0, limit]; nothing otherwise.
std::optional<int> boundedNumber(const std::string& text, int limit) {
    const auto number = text::readWholeNumber(text);
    if (!number || *number < 0 || *number > limit)
        return std::nullopt;
    return *number;
}

}  // namespace

std::optional<PortAddress> parsePortAddress(std::string_view text) {
    if (text.empty())
        return std::nullopt;
    PortAddress address;
    if (text::startsWithAsciiNoCase(text, "tcp://"))
        address.transport = Transport::Tcp;
    else if (text::startsWithAsciiNoCase(text, "udp://"))
        address.transport = Transport::Udp;
    else {
        address.device = std::string(text);
        return address;
    }
    std::string_view rest = text.substr(6);
    std::string_view host;
    if (rest.starts_with('[')) {
        const auto close = rest.find(']');
        if (close == std::string_view::npos || close + 1 >= rest.size() || rest[close + 1] != ':')
            return std::nullopt;
        host = rest.substr(1, close - 1);
        rest.remove_prefix(close + 2);
    } else {
        const auto colon = rest.rfind(':');
        if (colon == std::string_view::npos)
            return std::nullopt;
        host = rest.substr(0, colon);
        rest.remove_prefix(colon + 1);
        if (host.find(':') != std::string_view::npos)
            return std::nullopt;  // an IPv6 address needs its brackets
    }
    // A trailing slash is forgiven ("tcp://encoder:4001/"); any other path is not ours.
    if (rest.ends_with('/'))
        rest.remove_suffix(1);
    const auto port = portNumber(rest);
    if (host.empty() || !port || std::any_of(host.begin(), host.end(), [](char c) {
            return c == '/' || c == '@' || std::isspace(static_cast<unsigned char>(c));
        }))
        return std::nullopt;
    address.host = std::string(host);
    address.port = *port;
    return address;
}

std::optional<EncoderSettings> EncoderSettings::fromSettings(const SettingsStore& settings) {
    EncoderSettings result;
    auto value = [&](std::string_view key) -> std::optional<std::string> {
        auto raw = handWrittenValue(settings, kEncoderSection, key);
        if (raw && raw->find_first_not_of(" \t") == std::string::npos)
            return std::nullopt;
        return raw;
    };
    if (const auto protocol = value("Protocol")) {
        const std::string_view name =
            std::string_view(*protocol).substr(protocol->find_first_not_of(" \t"));
        if (text::equalAsciiNoCase(name, "KEM"))
            result.protocol = WireProtocol::Kem;
        else if (text::equalAsciiNoCase(name, "UECP"))
            result.protocol = WireProtocol::Uecp;
        else if (text::equalAsciiNoCase(name, "ASCII"))
            result.protocol = WireProtocol::Ascii;
        else
            return std::nullopt;
    }
    if (const auto site = value("Site")) {
        const auto number = boundedNumber(*site, 1023);
        if (!number)
            return std::nullopt;
        result.site = static_cast<std::uint16_t>(*number);
    }
    if (const auto encoder = value("Encoder")) {
        const auto number = boundedNumber(*encoder, 63);
        if (!number)
            return std::nullopt;
        result.encoder = static_cast<std::uint8_t>(*number);
    }
    if (const auto acknowledge = value("Acknowledge")) {
        const auto number = boundedNumber(*acknowledge, 1);
        if (!number)
            return std::nullopt;
        result.acknowledge = *number == 1;
    }
    return result;
}

}  // namespace kem::rds
