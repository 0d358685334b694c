#include "options.h"

#include "numbers.h"

#include <charconv>

namespace kem::emulator {
namespace {

using text::hexDigit;

// Above this no UART on the market goes; a larger number is a typing error.
constexpr std::uint32_t kMaxBaud = 4'000'000;
// Over three years of air time; beyond that a number is more likely a typing error.
constexpr double kMaxDurationSeconds = 1e8;
// A minute of silence already counts as no answer for any client.
constexpr std::uint32_t kMaxAnswerDelayMs = 60'000;

std::optional<std::uint32_t> parseBaud(std::string_view text) {
    std::uint32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value == 0 || value > kMaxBaud)
        return std::nullopt;
    return value;
}

std::optional<double> parseDuration(std::string_view text) {
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || !(value > 0) ||
        value > kMaxDurationSeconds)
        return std::nullopt;
    return value;
}

std::optional<std::uint32_t> parseAnswerDelay(std::string_view text) {
    std::uint32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value > kMaxAnswerDelayMs)
        return std::nullopt;
    return value;
}

std::optional<std::uint64_t> parseCommandCount(std::string_view text) {
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value == 0)
        return std::nullopt;
    return value;
}

// Two hexadecimal digits a byte, nothing between them: "3F52".
std::optional<std::vector<std::uint8_t>> parseHexBytes(std::string_view text) {
    if (text.empty() || text.size() % 2 != 0 || text.size() / 2 > kMaxAnswerBytes)
        return std::nullopt;
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i < text.size(); i += 2) {
        const int high = hexDigit(text[i]);
        const int low = hexDigit(text[i + 1]);
        if (high < 0 || low < 0)
            return std::nullopt;
        bytes.push_back(static_cast<std::uint8_t>(high * 16 + low));
    }
    return bytes;
}

}  // namespace

ParsedOptions parseOptions(const std::vector<std::string>& args) {
    Options options;
    bool programming = false;
    bool mute = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string_view arg = args[i];
        std::optional<std::string> inlineValue;
        if (const auto equals = arg.find('='); arg.starts_with("--") && equals != arg.npos) {
            inlineValue = std::string(arg.substr(equals + 1));
            arg = arg.substr(0, equals);
        }
        const auto takesValue = arg == "--link" || arg == "--log" || arg == "--state" ||
                                arg == "--baud" || arg == "--groups" || arg == "--duration" ||
                                arg == "--answer" || arg == "--answer-delay" ||
                                arg == "--exit-after";
        if (!takesValue && inlineValue)
            return {std::nullopt, std::string(arg) + " takes no value"};
        std::string value;
        if (takesValue) {
            if (inlineValue) {
                value = *inlineValue;
            } else if (i + 1 < args.size()) {
                value = args[++i];
            } else {
                return {std::nullopt, std::string(arg) + " needs a value"};
            }
            if (value.empty())
                return {std::nullopt, std::string(arg) + " needs a value"};
        }

        if (arg == "--help" || arg == "-h") {
            options.help = true;
        } else if (arg == "--link") {
            options.link = value;
        } else if (arg == "--log") {
            options.logFile = value;
        } else if (arg == "--state") {
            options.stateFile = value;
        } else if (arg == "--baud") {
            const std::optional<std::uint32_t> baud = parseBaud(value);
            if (!baud)
                return {std::nullopt, "--baud wants a whole number from 1 to " +
                                          std::to_string(kMaxBaud) + ", not '" + value + "'"};
            options.baud = *baud;
        } else if (arg == "--groups") {
            options.groupsFile = value;
        } else if (arg == "--duration") {
            options.durationSeconds = parseDuration(value);
            if (!options.durationSeconds)
                return {std::nullopt,
                        "--duration wants seconds above 0, up to 1e8, not '" + value + "'"};
        } else if (arg == "--answer") {
            const auto bytes = parseHexBytes(value);
            if (!bytes)
                return {std::nullopt, "--answer wants 1 to " + std::to_string(kMaxAnswerBytes) +
                                          " bytes as pairs of hex digits, not '" + value + "'"};
            options.answerBytes = *bytes;
        } else if (arg == "--answer-delay") {
            const auto delay = parseAnswerDelay(value);
            if (!delay)
                return {std::nullopt, "--answer-delay wants milliseconds from 0 to " +
                                          std::to_string(kMaxAnswerDelayMs) + ", not '" + value +
                                          "'"};
            options.answerDelayMs = *delay;
        } else if (arg == "--exit-after") {
            const auto count = parseCommandCount(value);
            if (!count)
                return {
                    std::nullopt,
                    "--exit-after wants a whole number of commands above 0, not '" + value + "'"};
            options.exitAfterCommands = *count;
        } else if (arg == "--monitor") {
            options.monitor = true;
        } else if (arg == "--fast") {
            options.fast = true;
        } else if (arg == "--start-on-close") {
            options.startOnClose = true;
        } else if (arg == "--programming") {
            programming = true;
        } else if (arg == "--mute") {
            mute = true;
        } else {
            return {std::nullopt, "unknown argument '" + args[i] + "'"};
        }
    }
    const bool streamShown =
        !options.groupsFile.empty() || options.monitor || options.durationSeconds;
    if ((options.fast || options.startOnClose) && !streamShown)
        return {std::nullopt, "--fast and --start-on-close need --groups, --monitor or --duration"};
    if (options.monitor && options.groupsFile == "-")
        return {std::nullopt, "--monitor and --groups - both want standard output"};
    if (programming && mute)
        return {std::nullopt, "--programming and --mute exclude each other"};
    if (!options.answerBytes.empty() && (programming || mute))
        return {std::nullopt, "--answer excludes --programming and --mute"};
    if (programming)
        options.answer = StatusAnswer::Programming;
    if (mute)
        options.answer = StatusAnswer::Mute;
    return {options, {}};
}

std::string usageText(std::string_view program) {
    static_assert(kMaxAnswerBytes == 256 && kExitAfterCommandsStatus == 3,
                  "the text below names both");
    std::string text = "Usage: ";
    text += program;
    text += R"( [options]
Plays the RDS encoder on a pseudo-terminal: decodes what the encoder library sends and
answers its status query. Prints "ready LINK" once it serves; serves until SIGINT or SIGTERM.

  --link PATH      put the link to the pseudo-terminal here
                   (default $XDG_RUNTIME_DIR/kem_rds/encoder, or /tmp/kem_rds-<uid>/encoder)
  --log FILE       append one line per command to FILE (default: standard error)
  --state FILE     rewrite FILE with the encoder's state after every command
  --programming    answer the status query with 'P' (programming mode) instead of 'R'
  --mute           never answer the status query
  --baud N         take bytes no faster than a line of N baud delivers them

Faults of a broken or slow encoder, for tests:
  --answer HEX     answer the status query with these bytes instead of 'R', two hex digits
                   a byte (3F: '?'; 3F52: '?' then 'R'); at most 256 bytes
  --answer-delay MS
                   send each status answer MS milliseconds late (0 to 60000); commands
                   that come meanwhile are taken as usual
  --exit-after N   end abruptly after N complete commands, status queries included: once
                   their answers are out and the client writes again (so it has read them),
                   or a second later. As a pulled plug: later bytes are never taken, nothing
                   is cleaned up (the link is left behind); exit status 3

The group stream (IEC 62106 groups 0A, 2A and 4A, 11.4 a second; see rds_dll/PROTOCOL.md):
  --groups FILE    write each group as "PPPP BBBB CCCC DDDD" to FILE ('-': standard output,
                   and the ready line goes to standard error)
  --monitor        print a line on standard output for each change a receiver would show
                   (PI, PTY, TP, TA, MS, DI, AF, PS, RadioText, clock)
  --fast           run air time on a simulated clock, making groups as fast as the outputs
                   take them; the same commands give the same groups
  --start-on-close start air time when the first client closes the port, so that all it
                   sent is on air from the first group (a client can wait for the answer to
                   a status query first, to know the emulator has taken everything)
  --duration S     end after S seconds of air time
  --help           show this text
)";
    return text;
}

}  // namespace kem::emulator
