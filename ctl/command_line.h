// The command line of kem-rds-ctl: which command, its argument and the options.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "allowed_senders.h"
#include "listen_address.h"
#include "open_failure.h"

namespace kem::ctl {

enum class Command {
    Help,
    Version,
    Write,
    Text,
    Watch,
    Clock,
    Show,
    Preview,
    Listen,
    Read,
    Diff,
    Monitor,
    Verify
};

struct Invocation {
    Command command = Command::Help;
    std::string argument;  // the text ("-": standard input) or the watched file
    bool verbose = false;
    bool json = false;
    bool now = false;  // clock: send at once instead of at the next whole minute
    // text: the item the text names, sent as RT+ tags after it (UTF-8); the text "ARTIST -
    // TITLE" when none is given.
    std::optional<std::string> artist;
    std::optional<std::string> title;
    // text -, watch, listen: the encoding of what is read, as incoming_text.h's forcedReading()
    // names it; none: found as that rule finds it.
    std::optional<std::string> encoding;
    // watch: each title read is split at the first of these into artist and title.
    std::optional<std::string> split;
    // listen: the address served, and the networks allowed beside the loopback ones (--allow)
    platform::ListenAddress listen;
    std::vector<IpNetwork> allow;
    // listen: the file of the token each datagram starts with (--token), and whether other
    // users' programs on this machine may connect over TCP (--allow-local-users).
    std::optional<std::string> token;
    bool allowLocalUsers = false;
    // monitor, verify: the off-air input (a WAV file, "-" or alsa:DEVICE), its sample rate
    // (needed for "-"), and verify's grace in seconds.
    std::optional<std::string> input;
    std::optional<std::string> rateText;
    std::optional<std::string> graceText;
    std::optional<std::uint32_t> rate;
    double graceSeconds = 5.0;
};

struct ParsedCommandLine {
    std::optional<Invocation> invocation;
    std::string error;  // why there is none, for one line on standard error
};

// `arguments` without the program's name. Options may stand anywhere; "--" ends them, so that
// a text may start with '-'. A lone "-" is an argument (standard input).
// The error is in `language`.
[[nodiscard]] ParsedCommandLine parseCommandLine(
    std::span<const std::string_view> arguments,
    encoder::Language language = encoder::Language::English);

// The help text, in `language`.
[[nodiscard]] std::string usageText(std::string_view program, encoder::Language language);

// "kem-rds-ctl 1.9".
[[nodiscard]] std::string versionText(std::string_view program);

}  // namespace kem::ctl
