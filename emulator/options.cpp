#include "options.h"

#include <cctype>
#include <charconv>
#include <cstdio>

#include "numbers.h"
#include "uecp_frame.h"

namespace kem::emulator {
namespace {

using text::hexDigit;

// Above this no UART on the market goes; a larger number is a typing error.
constexpr std::uint32_t kMaxBaud = 4'000'000;
// Over three years of air time; beyond that a number is more likely a typing error.
constexpr double kMaxDurationSeconds = 1e8;
// A minute of silence already counts as no answer for any client.
constexpr std::uint32_t kMaxAnswerDelayMs = 60'000;
// A gap or a pause of more than 10 s is no line's but a silent encoder's.
constexpr std::uint32_t kMaxLineGapMs = 10'000;
// No UART FIFO or adapter buffer holds more.
constexpr std::uint32_t kMaxBurstBytes = 4096;
// An answer late once in more than this many is no fault a test can wait for.
constexpr std::uint32_t kMaxLateEvery = 1000;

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

std::optional<std::uint32_t> parseRate(std::string_view text) {
    std::uint32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < kMinMpxRate ||
        value > kMaxMpxRate)
        return std::nullopt;
    return value;
}

// kHz of deviation from `low` to `high`.
std::optional<double> parseKhz(std::string_view text, double low, double high) {
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || !(value >= low) ||
        !(value <= high))
        return std::nullopt;
    return value;
}

std::string khzRange(double low, double high) {
    char text[64];
    std::snprintf(text, sizeof text, "kHz from %.1f to %.1f", low, high);
    return text;
}

std::optional<std::uint32_t> parseAnswerDelay(std::string_view text) {
    std::uint32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value > kMaxAnswerDelayMs)
        return std::nullopt;
    return value;
}

// A whole number from `low` to `high`.
std::optional<std::uint32_t> parseBetween(std::string_view text, std::uint32_t low,
                                          std::uint32_t high) {
    std::uint32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < low || value > high)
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

// A whole number from 0 to `last`.
std::optional<unsigned> parseUpTo(std::string_view text, unsigned last) {
    unsigned value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value > last)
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
    bool burstPauseGiven = false;
    bool lateEveryGiven = false;
    std::string_view mpxOnly;  // an option of the signal given
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string_view arg = args[i];
        std::optional<std::string> inlineValue;
        if (const auto equals = arg.find('='); arg.starts_with("--") && equals != arg.npos) {
            inlineValue = std::string(arg.substr(equals + 1));
            arg = arg.substr(0, equals);
        }
        const auto takesValue =
            arg == "--link" || arg == "--log" || arg == "--state" || arg == "--baud" ||
            arg == "--groups" || arg == "--duration" || arg == "--answer" ||
            arg == "--answer-delay" || arg == "--exit-after" || arg == "--protocol" ||
            arg == "--listen" || arg == "--site" || arg == "--encoder" || arg == "--mpx" ||
            arg == "--format" || arg == "--rate" || arg == "--level" || arg == "--channels" ||
            arg == "--seconds" || arg == "--answer-baud" || arg == "--split-line-ends" ||
            arg == "--burst" || arg == "--burst-pause" || arg == "--answer-late" ||
            arg == "--late-every";
        // --pilot takes a level when one follows: "--pilot=7.0" or "--pilot 7.0".
        if (arg == "--pilot" && !inlineValue && i + 1 < args.size() && !args[i + 1].empty() &&
            (std::isdigit(static_cast<unsigned char>(args[i + 1][0])) || args[i + 1][0] == '.'))
            inlineValue = args[++i];
        if (!takesValue && inlineValue && arg != "--pilot")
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
        } else if (arg == "--protocol") {
            if (value == "kem")
                options.protocol = WireProtocol::Kem;
            else if (value == "uecp")
                options.protocol = WireProtocol::Uecp;
            else if (value == "ascii")
                options.protocol = WireProtocol::Ascii;
            else
                return {std::nullopt, "--protocol wants kem, uecp or ascii, not '" + value + "'"};
        } else if (arg == "--listen") {
            options.listen = parseListenAddress(value);
            if (!options.listen)
                return {std::nullopt,
                        "--listen wants tcp://HOST:PORT or udp://HOST:PORT (an "
                        "IPv6 host in brackets), not '" +
                            value + "'"};
        } else if (arg == "--site") {
            const auto site = parseUpTo(value, uecp::kMaxSite);
            if (!site)
                return {std::nullopt, "--site wants a whole number from 0 to " +
                                          std::to_string(uecp::kMaxSite) + ", not '" + value + "'"};
            options.site = static_cast<std::uint16_t>(*site);
        } else if (arg == "--encoder") {
            const auto encoder = parseUpTo(value, uecp::kMaxEncoder);
            if (!encoder)
                return {std::nullopt, "--encoder wants a whole number from 0 to " +
                                          std::to_string(uecp::kMaxEncoder) + ", not '" + value +
                                          "'"};
            options.encoder = static_cast<std::uint8_t>(*encoder);
        } else if (arg == "--mpx") {
            options.mpx = value;
        } else if (arg == "--format") {
            if (value == "s16")
                options.mpxFormat = SampleFormat::S16;
            else if (value == "f32")
                options.mpxFormat = SampleFormat::F32;
            else
                return {std::nullopt, "--format wants s16 or f32, not '" + value + "'"};
            mpxOnly = arg;
        } else if (arg == "--rate") {
            const auto rate = parseRate(value);
            if (!rate)
                return {std::nullopt, "--rate wants samples a second from " +
                                          std::to_string(kMinMpxRate) + " to " +
                                          std::to_string(kMaxMpxRate) + ", not '" + value + "'"};
            options.mpxSettings.rate = *rate;
            mpxOnly = arg;
        } else if (arg == "--level") {
            const auto level = parseKhz(value, kMinRdsKhz, kMaxRdsKhz);
            if (!level)
                return {std::nullopt, "--level wants the RDS deviation in " +
                                          khzRange(kMinRdsKhz, kMaxRdsKhz) + ", not '" + value +
                                          "'"};
            options.mpxSettings.rdsKhz = *level;
            mpxOnly = arg;
        } else if (arg == "--pilot") {
            const std::string level = inlineValue.value_or("");
            options.mpxSettings.pilotKhz = inlineValue ? parseKhz(level, kMinPilotKhz, kMaxPilotKhz)
                                                       : std::optional<double>(kDefaultPilotKhz);
            if (!options.mpxSettings.pilotKhz)
                return {std::nullopt, "--pilot wants the pilot's deviation in " +
                                          khzRange(kMinPilotKhz, kMaxPilotKhz) + ", not '" + level +
                                          "'"};
            mpxOnly = arg;
        } else if (arg == "--channels") {
            if (value != "1" && value != "2")
                return {std::nullopt, "--channels wants 1 or 2, not '" + value + "'"};
            options.mpxChannels = value == "1" ? 1 : 2;
            mpxOnly = arg;
        } else if (arg == "--seconds") {
            options.mpxSeconds = parseDuration(value);
            if (!options.mpxSeconds)
                return {std::nullopt,
                        "--seconds wants seconds above 0, up to 1e8, not '" + value + "'"};
            mpxOnly = arg;
        } else if (arg == "--answer-baud") {
            const std::optional<std::uint32_t> baud = parseBaud(value);
            if (!baud)
                return {std::nullopt, "--answer-baud wants a whole number from 1 to " +
                                          std::to_string(kMaxBaud) + ", not '" + value + "'"};
            options.answerBaud = *baud;
        } else if (arg == "--split-line-ends" || arg == "--burst-pause") {
            const auto gap = parseBetween(value, 1, kMaxLineGapMs);
            if (!gap)
                return {std::nullopt, std::string(arg) + " wants milliseconds from 1 to " +
                                          std::to_string(kMaxLineGapMs) + ", not '" + value + "'"};
            (arg == "--burst-pause" ? options.burstPauseMs : options.lineEndGapMs) = *gap;
            burstPauseGiven = burstPauseGiven || arg == "--burst-pause";
        } else if (arg == "--burst") {
            const auto bytes = parseBetween(value, 1, kMaxBurstBytes);
            if (!bytes)
                return {std::nullopt, "--burst wants a whole number of bytes from 1 to " +
                                          std::to_string(kMaxBurstBytes) + ", not '" + value + "'"};
            options.burstBytes = *bytes;
        } else if (arg == "--answer-late") {
            const auto late = parseBetween(value, 1, kMaxAnswerDelayMs);
            if (!late)
                return {std::nullopt, "--answer-late wants milliseconds from 1 to " +
                                          std::to_string(kMaxAnswerDelayMs) + ", not '" + value +
                                          "'"};
            options.answerLateMs = *late;
        } else if (arg == "--late-every") {
            const auto every = parseBetween(value, 1, kMaxLateEvery);
            if (!every)
                return {std::nullopt, "--late-every wants a whole number from 1 to " +
                                          std::to_string(kMaxLateEvery) + ", not '" + value + "'"};
            options.lateEvery = *every;
            lateEveryGiven = true;
        } else if (arg == "--echo") {
            options.echo = true;
        } else if (arg == "--acknowledge") {
            options.acknowledge = true;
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
    if (!mpxOnly.empty() && options.mpx.empty())
        return {std::nullopt, std::string(mpxOnly) + " needs --mpx"};
    if (options.mpx == "-" && (options.monitor || options.groupsFile == "-"))
        return {std::nullopt, "--mpx - and --monitor or --groups - all want standard output"};
    if (options.mpx.starts_with("alsa:") && options.mpx.size() == 5)
        return {std::nullopt, "--mpx alsa: needs a device name, such as alsa:default"};
    if (options.mpxSeconds && options.durationSeconds)
        return {std::nullopt, "--seconds and --duration exclude each other"};
    const bool streamShown = !options.groupsFile.empty() || options.monitor ||
                             options.durationSeconds || !options.mpx.empty();
    if ((options.fast || options.startOnClose) && !streamShown)
        return {std::nullopt,
                "--fast and --start-on-close need --groups, --monitor, --duration or --mpx"};
    if (options.monitor && options.groupsFile == "-")
        return {std::nullopt, "--monitor and --groups - both want standard output"};
    if (programming && mute)
        return {std::nullopt, "--programming and --mute exclude each other"};
    if (!options.answerBytes.empty() && (programming || mute))
        return {std::nullopt, "--answer excludes --programming and --mute"};
    const bool uecp = options.protocol == WireProtocol::Uecp;
    if (options.protocol != WireProtocol::Kem &&
        (programming || mute || !options.answerBytes.empty() || options.answerDelayMs))
        return {std::nullopt, std::string("--programming, --mute, --answer and --answer-delay "
                                          "answer the status query, which ") +
                                  (uecp ? "UECP" : "the ASCII command set") + " has not"};
    if (!uecp && (options.site != 0 || options.encoder != 0 || options.acknowledge))
        return {std::nullopt, "--site, --encoder and --acknowledge need --protocol uecp"};
    if (options.echo && options.protocol != WireProtocol::Ascii)
        return {std::nullopt, "--echo needs --protocol ascii: only its encoders echo"};
    if (burstPauseGiven && options.burstBytes == 0)
        return {std::nullopt, "--burst-pause needs --burst"};
    if (lateEveryGiven && options.answerLateMs == 0)
        return {std::nullopt, "--late-every needs --answer-late"};
    if (options.listen && !options.link.empty())
        return {std::nullopt, "--listen and --link exclude each other"};
    if (options.listen && options.listen->protocol == NetworkProtocol::Udp && options.startOnClose)
        return {std::nullopt, "--start-on-close needs a client that closes: a port or tcp://"};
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
Plays the RDS encoder on a pseudo-terminal or a network port: decodes what the encoder
library sends and answers its status query. Prints "ready LINK" (or "ready tcp://HOST:PORT")
once it serves; serves until SIGINT or SIGTERM.

  --link PATH      put the link to the pseudo-terminal here
                   (default $XDG_RUNTIME_DIR/kem_rds/encoder, or /tmp/kem_rds-<uid>/encoder)
  --listen tcp://HOST:PORT, --listen udp://HOST:PORT
                   serve this network address instead of a pseudo-terminal (IPv6 hosts in
                   brackets: tcp://[::1]:4001; port 0: the system chooses, the ready line
                   names it). TCP serves one client at a time, a new connection replacing
                   the one before; UDP answers each frame's sender, 258 bytes at most
  --protocol kem|uecp|ascii
                   the byte protocol of the encoder library (kem, the default), UECP
                   frames (EBU SPB 490): PI, PS, TA/TP, DI, MS, PTY, RadioText, AF list,
                   real-time clock and clock time on/off, Long PS (21), ODA for RT+ and
                   eRT; or the ASCII command set, one command a line (PI=, PS=, DPS1=,
                   RT1=, PTY=, TP=, TA=, MS=, DI=, AF=, CT=, TIME=, DATE=, LTO=, RTP=,
                   RTPRUN=, LPS=, ERT=, *ALL; a bare NAME asks), each answered + (done),
                   ! (unknown command), - (bad value) or with its value
  --site N, --encoder N
                   UECP: this encoder's address (site 0-1023, encoder 0-63); frames for
                   another address are ignored. 0 in a frame means all; 0 here (the
                   default) takes frames for any site or encoder
  --acknowledge    UECP: answer every numbered frame (SQC not 0) with an acknowledgement,
                   and requests with the element asked for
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

The line back, as real lines hand answers over (each piece one write, over UDP one
datagram; for the answers of every protocol):
  --answer-baud N  send every answer at the pace of a line of N baud, byte by byte
  --split-line-ends MS
                   write the LF of each CR LF apart from its CR, MS milliseconds later
                   (1 to 10000); a UECP frame splits only where it holds the bytes 0D 0A
  --burst N        hand answers over in pieces of at most N bytes (1 to 4096), as a UART
                   FIFO or a USB serial adapter does ...
  --burst-pause MS ... the pieces at least MS milliseconds apart (1 to 10000, default 16)
  --answer-late MS send answers MS milliseconds late (1 to 60000); no answer overtakes
                   an earlier one, so those behind a late one wait for it
  --late-every N   with --answer-late, only every Nth answer is late (the Nth, the 2Nth ...)
  --echo           ASCII: send every byte taken back as it comes (never late), as the
                   family's terminal echo does: ECHO=1 from the start, ECHO=0 turns it off

The group stream (IEC 62106 groups 0A, 2A and 4A, 11.4 a second, with 3A and 11A for RT+,
15A for a Long PS and 3A and 12A for eRT; see rds_dll/PROTOCOL.md):
  --groups FILE    write each group as "PPPP BBBB CCCC DDDD" to FILE ('-': standard output,
                   and the ready line goes to standard error)
  --monitor        print a line on standard output for each change a receiver would show
                   (PI, PTY, TP, TA, MS, DI, AF, PS, RadioText, RT+, Long PS and eRT in
                   UTF-8, clock)
  --fast           run air time on a simulated clock, making groups as fast as the outputs
                   take them; the same commands give the same groups
  --start-on-close start air time when the first client closes the port, so that all it
                   sent is on air from the first group (a client can wait for the answer to
                   a status query first, to know the emulator has taken everything)
  --duration S     end after S seconds of air time

The RDS signal (IEC 62106: 1187.5 bit/s, biphase symbols on a suppressed 57 kHz subcarrier
locked to the 19 kHz pilot), for a transmitter's MPX or SCA input; a full-scale sample
stands for 75 kHz deviation:
  --mpx DEST       send the signal to DEST: a WAV file, '-' (raw little-endian frames on
                   standard output; the ready line goes to standard error), or alsa:DEVICE
                   (a sound card, such as alsa:default or alsa:hw:1,0, whose clock paces it).
                   The signal carries the groups --groups writes
  --format s16|f32 sample format (default s16)
  --rate N         samples a second, 128000 to 384000 (default 192000; 228000 puts four
                   samples on each period of the subcarrier)
  --level KHZ      the RDS deviation, 1.0 to 7.5 kHz (default 2.0): the peak of the signal
  --pilot [KHZ]    add the 19 kHz pilot, 1.0 to 10.0 kHz (default 6.75)
  --channels 1|2   mono (default) or the same signal on both channels
  --seconds S      write S seconds of signal as fast as the destination takes it, then end
  --help           show this text
)";
    return text;
}

}  // namespace kem::emulator
