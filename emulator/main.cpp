// rds-emulator: plays the RDS encoder on a pseudo-terminal (see rds_dll/PROTOCOL.md).
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "client_watch.h"
#include "group_stream_posix.h"
#include "options.h"
#include "paths.h"
#include "port_link_posix.h"
#include "pty_posix.h"
#include "server_posix.h"
#include "signal_pipe_posix.h"
#include "unique_fd.h"

namespace {

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;
constexpr char kProgram[] = "rds-emulator";

int serve(const kem::emulator::Options& options) {
    using namespace kem::emulator;
    using kem::platform::UniqueFd;
    // Before anything that a stop request should clean up, so that none is lost.
    SignalPipe signals({SIGINT, SIGTERM});
    // The port and the log are ours to write; a reader gone away is no reason to die.
    ::signal(SIGPIPE, SIG_IGN);

    UniqueFd logFile;
    if (!options.logFile.empty()) {
        logFile = UniqueFd(
            ::open(options.logFile.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644));
        if (!logFile.valid()) {
            std::fprintf(stderr, "%s: cannot open log %s: %s\n", kProgram, options.logFile.c_str(),
                         std::strerror(errno));
            return kExitFailure;
        }
    }

    UniqueFd groupsFile;
    int groupsFd = -1;
    if (options.groupsFile == "-") {
        groupsFd = STDOUT_FILENO;
    } else if (!options.groupsFile.empty()) {
        groupsFile = UniqueFd(
            ::open(options.groupsFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
        if (!groupsFile.valid()) {
            std::fprintf(stderr, "%s: cannot open %s: %s\n", kProgram, options.groupsFile.c_str(),
                         std::strerror(errno));
            return kExitFailure;
        }
        groupsFd = groupsFile.get();
    }
    std::optional<StreamConfig> stream;
    if (groupsFd >= 0 || options.monitor || options.durationSeconds) {
        stream = StreamConfig{groupsFd, options.monitor ? STDOUT_FILENO : -1, options.fast,
                              options.startOnClose, options.durationSeconds};
    }

    const PseudoTerminal pty;
    const std::string linkPath =
        options.link.empty() ? kem::platform::defaultEmulatorLink() : options.link;
    const PortLink link(linkPath, pty.slavePath());
    ClientWatch watch(pty.slavePath());
    Server server(pty, signals, watch,
                  {logFile.valid() ? logFile.get() : STDERR_FILENO, options.stateFile,
                   options.answer, options.baud, stream, options.answerBytes,
                   options.answerDelayMs / 1000.0, options.exitAfterCommands});
    server.writeInitialState();

    // Standard output carries the group lines alone when they go there.
    std::FILE* const readyTo = groupsFd == STDOUT_FILENO ? stderr : stdout;
    std::fprintf(readyTo, "ready %s\n", link.path().c_str());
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
