// rds-emulator: plays the RDS encoder on a pseudo-terminal (see rds_dll/PROTOCOL.md).
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "ascii_decoder.h"
#include "files.h"
#include "group_stream_posix.h"
#include "mpx_output.h"
#include "network_server_posix.h"
#include "options.h"
#include "paths.h"
#include "port_link_posix.h"
#include "server_posix.h"
#include "stop_signal.h"
#include "transport_posix.h"
#include "uecp_decoder.h"
#include "unique_handle.h"

namespace {

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;
constexpr char kProgram[] = "rds-emulator";

int serve(const kem::emulator::Options& options) {
    using namespace kem::emulator;
    using kem::platform::UniqueHandle;
    // Before anything that a stop request should clean up, so that none is lost.
    kem::platform::StopSignal stop;
    // The port and the log are ours to write; a reader gone away is no reason to die.
    ::signal(SIGPIPE, SIG_IGN);

    UniqueHandle logFile;
    if (!options.logFile.empty()) {
        logFile = kem::platform::openRegularFile(
            options.logFile,
            {.access = kem::platform::FileAccess::Write, .create = true, .append = true});
        if (!logFile.valid()) {
            std::fprintf(stderr, "%s: cannot open log %s: %s\n", kProgram, options.logFile.c_str(),
                         kem::platform::openFailure(errno).c_str());
            return kExitFailure;
        }
    }

    UniqueHandle groupsFile;
    int groupsFd = -1;
    if (options.groupsFile == "-") {
        groupsFd = STDOUT_FILENO;
    } else if (!options.groupsFile.empty()) {
        groupsFile = kem::platform::openRegularFile(
            options.groupsFile,
            {.access = kem::platform::FileAccess::Write, .create = true, .truncate = true});
        if (!groupsFile.valid()) {
            std::fprintf(stderr, "%s: cannot open %s: %s\n", kProgram, options.groupsFile.c_str(),
                         kem::platform::openFailure(errno).c_str());
            return kExitFailure;
        }
        groupsFd = groupsFile.get();
    }
    std::optional<MpxStream> mpx;
    if (!options.mpx.empty()) {
        try {
            mpx.emplace(MpxDestination{options.mpx, options.mpxFormat, options.mpxChannels,
                                       options.mpxSettings.rate, std::nullopt},
                        options.mpxSettings, options.mpxSeconds);
        } catch (const std::runtime_error& error) {
            std::fprintf(stderr, "%s: %s\n", kProgram, error.what());
            return kExitFailure;
        }
    }
    std::optional<StreamConfig> stream;
    if (groupsFd >= 0 || options.monitor || options.durationSeconds || mpx) {
        // --seconds: as fast as the destination takes the signal.
        stream = StreamConfig{groupsFd,
                              options.monitor ? STDOUT_FILENO : -1,
                              options.fast || options.mpxSeconds.has_value(),
                              options.startOnClose,
                              options.durationSeconds,
                              mpx ? &*mpx : nullptr};
    }

    std::unique_ptr<Transport> transport;
    std::optional<PortLink> link;
    std::string readyName;
    if (options.listen) {
        std::unique_ptr<NetworkTransport> network = listenOn(*options.listen);
        readyName = formatListenAddress(network->bound());
        if (options.acknowledge && options.protocol == WireProtocol::Uecp &&
            options.listen->protocol == NetworkProtocol::Udp && !network->loopback())
            std::fprintf(stderr,
                         "%s: warning: --acknowledge over UDP on %s answers whatever address a "
                         "datagram claims to come from; answers longer than %zu bytes are not "
                         "sent over UDP (use TCP)\n",
                         kProgram, readyName.c_str(), kMaxUdpAnswerBytes);
        transport = std::move(network);
    } else {
        auto pty = std::make_unique<PtyTransport>();
        link.emplace(options.link.empty() ? kem::platform::defaultEmulatorLink() : options.link,
                     pty->slavePath());
        readyName = link->path();
        transport = std::move(pty);
    }
    std::unique_ptr<LineDecoder> decoder;
    switch (options.protocol) {
        case WireProtocol::Uecp:
            decoder = std::make_unique<UecpDecoder>(UecpAddress{options.site, options.encoder},
                                                    options.acknowledge);
            break;
        case WireProtocol::Ascii:
            decoder = std::make_unique<AsciiDecoder>(options.echo);
            break;
        case WireProtocol::Kem:
            decoder = std::make_unique<CommandDecoder>(options.answer);
            break;
    }
    constexpr double kSecondsPerMs = 1e-3;
    const AnswerFaults answerFaults{options.answerBaud,
                                    options.lineEndGapMs * kSecondsPerMs,
                                    options.burstBytes,
                                    options.burstPauseMs * kSecondsPerMs,
                                    options.answerLateMs * kSecondsPerMs,
                                    options.lateEvery};
    Server server(*transport, stop, std::move(decoder),
                  {logFile.valid() ? logFile.get() : STDERR_FILENO, options.stateFile, options.baud,
                   stream, options.answerBytes, options.answerDelayMs * kSecondsPerMs, answerFaults,
                   options.exitAfterCommands});
    server.writeInitialState();

    // Standard output carries the group lines or the signal alone when they go there.
    std::FILE* const readyTo = groupsFd == STDOUT_FILENO || options.mpx == "-" ? stderr : stdout;
    std::fprintf(readyTo, "ready %s\n", readyName.c_str());
    std::fflush(readyTo);
    return server.run() == StopReason::OutputFailed ? kExitFailure : 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    const kem::emulator::ParsedOptions parsed = kem::emulator::parseOptions(args);
    if (!parsed.options) {
        std::fprintf(stderr, "%s: %s\nTry '%s --help'.\n", kProgram, parsed.error.c_str(),
                     kProgram);
        return kExitUsage;
    }
    if (parsed.options->help) {
        std::fputs(kem::emulator::usageText(kProgram).c_str(), stdout);
        return 0;
    }
    try {
        return serve(*parsed.options);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s: %s\n", kProgram, error.what());
        return kExitFailure;
    }
}
