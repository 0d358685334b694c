// The emulator's RDS signal (--mpx): seconds of 192 kHz signal made per CPU second, by the
// modulator alone (with the 16-bit conversion) and by the whole emulator writing
// `--mpx - --seconds` to /dev/null (CPU time from wait4); and the emulator's resident size
// while it streams in real time, against the same emulator making the group stream alone.
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <exception>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench_support.h"
#include "command_decoder.h"
#include "emulator_process.h"
#include "group_generator.h"
#include "mpx_modulator.h"
#include "temp_dir.h"

namespace {

using kem::bench::format;
using namespace kem::emulator;

constexpr int kRuns = 3;
constexpr std::uint32_t kRate = 192000;
constexpr double kModulatorSeconds = 600;  // of signal, in the process
constexpr long long kEmulatorSeconds = 600;
constexpr double kStreamingSeconds = 3;  // of real time before the resident size is read
constexpr double kGoal = 500;

double cpuNow() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Signal seconds per CPU second of the modulator and the sample conversion.
double modulatorSpeed() {
    CommandDecoder decoder;
    GroupGenerator generator;
    MpxModulator modulator({kRate, kDefaultRdsKhz, kDefaultPilotKhz});
    std::vector<float> samples;
    std::string frames;
    const double start = cpuNow();
    while (static_cast<double>(modulator.samplesMade()) < kModulatorSeconds * kRate) {
        samples.clear();
        frames.clear();
        modulator.addGroup(generator.next(decoder.state()), samples);
        appendFrames(frames, samples, SampleFormat::S16, 1);
    }
    return static_cast<double>(modulator.samplesMade()) / kRate / (cpuNow() - start);
}

double emulatorSpeed(const kem::test::TempDir& dir) {
    kem::bench::ChildProcess emulator(
        {{KEM_EMULATOR_PATH, "--link", dir.file("encoder"), "--mpx", "-", "--pilot", "--seconds",
          std::to_string(kEmulatorSeconds)},
         {},
         {},
         "/dev/null"});
    const kem::bench::ChildProcess::End end = emulator.wait();
    if (end.status != 0)
        throw std::runtime_error(format("the emulator ended with %d", end.status));
    return static_cast<double>(kEmulatorSeconds) / end.cpuSeconds;
}

// VmRSS of a running process, in KiB.
long residentKiB(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    }
    throw std::runtime_error("no VmRSS");
}

long streamingResident(const kem::test::TempDir& dir, const std::vector<std::string>& extra) {
    std::vector<std::string> args = {KEM_EMULATOR_PATH, "--link", dir.file("encoder")};
    args.insert(args.end(), extra.begin(), extra.end());
    kem::bench::ChildProcess emulator({args, {}, {}, "/dev/null"});
    std::this_thread::sleep_for(std::chrono::duration<double>(kStreamingSeconds));
    const long kib = residentKiB(emulator.pid());
    emulator.kill(SIGTERM);
    emulator.wait();
    return kib;
}

}  // namespace

int main() {
    try {
        std::vector<double> modulator;
        std::vector<double> emulator;
        std::vector<double> resident;
        std::vector<double> groupsOnly;
        for (int i = 0; i < kRuns; ++i) {
            kem::test::TempDir dir;
            modulator.push_back(modulatorSpeed());
            emulator.push_back(emulatorSpeed(dir));
            resident.push_back(
                static_cast<double>(streamingResident(dir, {"--mpx", "-", "--pilot"})));
            groupsOnly.push_back(static_cast<double>(streamingResident(dir, {"--groups", "-"})));
            std::fprintf(stderr,
                         "  mpx: modulator %.0f x, emulator %.0f x real time; resident %.0f KiB "
                         "(groups alone %.0f KiB)\n",
                         modulator.back(), emulator.back(), resident.back(), groupsOnly.back());
        }
        const double m = kem::bench::median(modulator);
        const double e = kem::bench::median(emulator);
        const double r = kem::bench::median(resident);
        const double g = kem::bench::median(groupsOnly);
        kem::bench::printRow({format("--mpx 192 kHz: signal seconds per CPU second, modulator "
                                     "and s16 (median of %d)",
                                     kRuns),
                              format("%.0f s", m), "real time 1 s", format("%.0f x", m),
                              format(">= %.0f x", kGoal)});
        kem::bench::printRow({format("--mpx 192 kHz: the same, whole emulator to /dev/null (median "
                                     "of %d)",
                                     kRuns),
                              format("%.0f s", e), "real time 1 s", format("%.0f x", e),
                              format(">= %.0f x", kGoal)});
        kem::bench::printRow(
            {format("--mpx 192 kHz: resident size while streaming in real time (median of %d)",
                    kRuns),
             format("%.1f MiB", r / 1024), format("groups alone %.1f MiB", g / 1024),
             format("%.2f", r / g), "-"});
    } catch (const std::exception& error) {
        std::fprintf(stderr, "mpx_bench: %s\n", error.what());
        return 1;
    }
    return 0;
}
