// The emulator's command line.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "command_decoder.h"
#include "listen_address.h"
#include "mpx_modulator.h"

namespace kem::emulator {

using platform::formatListenAddress;
using platform::ListenAddress;
using platform::NetworkProtocol;
using platform::parseListenAddress;

// The exit status of an emulator that --exit-after ended, so that a test can tell it from a
// crash or a stop request.
inline constexpr int kExitAfterCommandsStatus = 3;
// More answer bytes than this are no encoder's answer but a typing error.
inline constexpr std::size_t kMaxAnswerBytes = 256;
// A USB serial adapter's latency timer: how long its bursts stand apart unless told.
inline constexpr std::uint32_t kDefaultBurstPauseMs = 16;

// The protocol the emulator takes: the library's byte protocol (rds_dll/PROTOCOL.md), UECP or
// the ASCII command set.
enum class WireProtocol : std::uint8_t { Kem, Uecp, Ascii };

struct Options {
    WireProtocol protocol = WireProtocol::Kem;
    std::optional<ListenAddress> listen;  // none: serve a pseudo-terminal
    std::string link;                     // empty: the platform's default link
    std::string logFile;                  // empty: standard error
    std::string stateFile;                // empty: no state file
    StatusAnswer answer = StatusAnswer::Running;
    std::uint32_t baud = 0;  // 0: bytes are taken as fast as they come
    // The group stream: made only when something shows it (groupsFile or monitor) or ends the
    // emulator (duration).
    std::string groupsFile;     // empty: groups not written; "-": standard output
    bool monitor = false;       // a line on standard output per change a receiver would show
    bool fast = false;          // simulated air time, as fast as the outputs take the groups
    bool startOnClose = false;  // air time starts when the first client closes the port
    std::optional<double> durationSeconds;  // of air time; then the emulator ends

    // The RDS signal as an exciter's MPX input takes it: a WAV file, "-" (raw frames on
    // standard output) or "alsa:DEVICE"; empty: none.
    std::string mpx;
    SampleFormat mpxFormat = SampleFormat::S16;
    unsigned mpxChannels = 1;
    MpxSettings mpxSettings;
    std::optional<double> mpxSeconds;  // of signal, made as fast as the destination takes it

    // Faults a real encoder shows, for tests of the library and the program.
    std::vector<std::uint8_t> answerBytes;  // non-empty: sent instead of 'R' to a status query
    std::uint32_t answerDelayMs = 0;        // the status answer goes out this much later
    std::uint64_t exitAfterCommands = 0;    // non-zero: end abruptly after this many commands
    // How the answers of every protocol reach the client, as over a real line: paced at a baud,
    // CR and LF apart, in bursts, late; and the ASCII set's terminal echo.
    std::uint32_t answerBaud = 0;    // 0: each answer at once
    std::uint32_t lineEndGapMs = 0;  // 0: a CR LF in one piece
    std::uint32_t burstBytes = 0;    // 0: no bursts
    std::uint32_t burstPauseMs = kDefaultBurstPauseMs;
    std::uint32_t answerLateMs = 0;  // 0: on time
    std::uint32_t lateEvery = 1;     // each lateEvery-th answer is late
    bool echo = false;               // ASCII: ECHO=1 from the start

    // UECP: the encoder's address (0: any site, any encoder), and whether it answers.
    std::uint16_t site = 0;
    std::uint8_t encoder = 0;
    bool acknowledge = false;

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
