// The emulator's group stream in fast mode: groups made per second of the emulator's CPU time
// (user and system, from wait4), for a station's configuration with a 64-character text on
// air, the dynamic PS stepping and the clock set, so that 0A, 2A and 4A groups all come.
// The groups go through a pipe that this program reads and counts.
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench_support.h"
#include "emulator_process.h"
#include "rds_dll.h"
#include "temp_dir.h"

namespace {

using kem::bench::format;

constexpr int kRuns = 3;
// About 11.4 million groups: a second or two of CPU here.
constexpr long long kAirSeconds = 1'000'000;
constexpr double kGroupsPerAirSecond = 1187.5 / 104;  // IEC 62106: 104 bits at 1187.5 bit/s
const std::string kText = "KEM FM 101.5 - THE ROCK STATION OF THE NORTH - NEWS ON THE HOUR.";

struct Run {
    long long groups = 0;
    double cpuSeconds = 0;
    double wallSeconds = 0;
};

void sendConfiguration() {
    if (OpenPortRDS() != 2)
        throw std::runtime_error("the emulator did not answer its status");
    kem::bench::sendStationCommands(kText);
    // The clock: the date word of MJD 60000 (2 x MJD mod 65536 = 0xD4C0), 12:00 UTC, +3 h.
    RDSWrByte(52, 0);
    RDSWrByte(0xD4, 0);
    RDSWrByte(0xC0, 0);
    RDSTime(12, 0, 6);
    // With --start-on-close, air time starts here, everything sent on air from the first group.
    ClosePortRDS();
}

Run runOnce() {
    kem::test::TempDir dir;
    kem::bench::Pipe groups;
    kem::bench::Pipe errors;
    const double start = kem::test::monotonicSeconds();
    kem::bench::ChildProcess emulator(
        {{KEM_EMULATOR_PATH, "--fast", "--start-on-close", "--duration",
          std::to_string(kAirSeconds), "--groups", "-", "--link", dir.file("encoder"), "--log",
          dir.file("emulator.log")},
         {},
         {{STDOUT_FILENO, groups.write}, {STDERR_FILENO, errors.write}}});
    groups.closeWriteEnd();
    errors.closeWriteEnd();

    // With the groups on standard output, the ready line comes on standard error.
    kem::bench::LineReader errorLines(errors.read);
    const auto ready = errorLines.next(10);
    if (!ready || ready->rfind("ready ", 0) != 0)
        throw std::runtime_error("the emulator did not start: " + ready.value_or(""));
    setenv("RDS_DLL_INI", dir.file("rds_dll.ini").c_str(), 1);
    kem::bench::saveStationSettings(ready->substr(6), kText);
    sendConfiguration();

    Run run;
    std::vector<char> buffer(1 << 16);
    for (;;) {
        const ssize_t n = ::read(groups.read, buffer.data(), buffer.size());
        if (n <= 0)
            break;
        for (ssize_t i = 0; i < n; ++i)
            run.groups += buffer[static_cast<std::size_t>(i)] == '\n';
    }
    const kem::bench::ChildProcess::End end = emulator.wait();
    run.wallSeconds = kem::test::monotonicSeconds() - start;
    run.cpuSeconds = end.cpuSeconds;
    if (end.status != 0)
        throw std::runtime_error(format("the emulator ended with %d", end.status));
    return run;
}

}  // namespace

int main() {
    try {
        std::vector<double> rates;
        for (int i = 0; i < kRuns; ++i) {
            const Run run = runOnce();
            std::fprintf(stderr,
                         "  emulator --fast: %lld groups (%.0f s of air) in %.2f s CPU, %.2f s "
                         "wall\n",
                         run.groups, static_cast<double>(kAirSeconds), run.cpuSeconds,
                         run.wallSeconds);
            rates.push_back(static_cast<double>(run.groups) / run.cpuSeconds);
        }
        const double rate = kem::bench::median(rates);
        kem::bench::printRow(
            {format("emulator --fast: groups per CPU second (median of %d)", kRuns),
             format("%.2f million", rate / 1e6), format("air %.2f a second", kGroupsPerAirSecond),
             format("%.0f x", rate / kGroupsPerAirSecond), "-"});
    } catch (const std::exception& error) {
        std::fprintf(stderr, "emulator_bench: %s\n", error.what());
        return 1;
    }
    return 0;
}
