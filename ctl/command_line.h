// The command line of kem-rds-ctl: which command, its argument and the options.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "open_failure.h"

namespace kem::ctl {

enum class Command { Help, Version, Write, Text, Watch, Clock, Show, Read, Diff };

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
    // watch: each title read is split at the first of these into artist and title.
    std::optional<std::string> split;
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

[[nodiscard]] std::string usageText(std::string_view program);

// "kem-rds-ctl 1.9".
[[nodiscard]] std::string versionText(std::string_view program);

}  // namespace kem::ctl
