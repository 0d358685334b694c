// The emulator's command line.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "command_decoder.h"

namespace kem::emulator {

struct Options {
    std::string link;       // empty: the platform's default link
    std::string logFile;    // empty: standard error
    std::string stateFile;  // empty: no state file
    StatusAnswer answer = StatusAnswer::Running;
    std::uint32_t baud = 0;  // 0: bytes are taken as fast as they come
    // The group stream: made only when something shows it (groupsFile or monitor) or ends the
    // emulator (duration).
    std::string groupsFile;     // empty: groups not written; "-": standard output
    bool monitor = false;       // a line on standard output per change a receiver would show
    bool fast = false;          // simulated air time, as fast as the outputs take the groups
    bool startOnClose = false;  // air time starts when the first client closes the port
    std::optional<double> durationSeconds;  // of air time; then the emulator ends
    bool help = false;
};

struct ParsedOptions {
    std::optional<Options> options;  // empty when the arguments are wrong
    std::string error;               // why, for standard error
};

// `args` without the program name. Takes "--name value" and "--name=value"; a later option
// replaces an earlier one.
[[nodiscard]] ParsedOptions parseOptions(const std::vector<std::string>& args);

[[nodiscard]] std::string usageText(std::string_view program);

}  // namespace kem::emulator
