// The receiver (receiver/): seconds of 192 kHz MPX decoded per CPU second, the emulator's
// modulator making the signal beforehand, with the pilot; and the resident size of a process
// that decodes an hour of signal made as it goes, after its first minute and at its end, so
// that memory growing with the input shows.
#include <time.h>

#include <cstdio>
#include <exception>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench_support.h"
#include "command_decoder.h"
#include "group_generator.h"
#include "mpx_modulator.h"
#include "receiver.h"

namespace {

using kem::bench::format;
using namespace kem::emulator;

constexpr int kRuns = 3;
constexpr std::uint32_t kRate = 192000;
constexpr double kSpeedSeconds = 120;  // of signal, made first
constexpr double kLongSeconds = 3600;
constexpr double kGoal = 100;

double cpuNow() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

long residentKiB() {
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    }
    throw std::runtime_error("no VmRSS");
}

std::vector<float> signal(double seconds) {
    CommandDecoder decoder;
    GroupGenerator generator;
    MpxModulator modulator({kRate, kDefaultRdsKhz, kDefaultPilotKhz});
    std::vector<float> samples;
    while (static_cast<double>(samples.size()) < seconds * kRate)
        modulator.addGroup(generator.next(decoder.state()), samples);
    return samples;
}

// Fed a tenth of a second at a time, as kem-rds-ctl monitor feeds it.
double decodeSpeed(const std::vector<float>& x) {
    kem::receiver::Receiver radio(kRate);
    const std::size_t step = kRate / 10;
    const double start = cpuNow();
    for (std::size_t at = 0; at < x.size(); at += step) {
        radio.feed(x.data() + at, std::min(step, x.size() - at));
        (void)radio.takeGroups();
    }
    const double cpu = cpuNow() - start;
    if (radio.counts().bad != 0 || !radio.view().pi)
        throw std::runtime_error("the receiver did not read the signal");
    return static_cast<double>(x.size()) / kRate / cpu;
}

struct LongRun {
    long afterMinuteKiB = 0;
    long atEndKiB = 0;
};

LongRun longRun() {
    CommandDecoder decoder;
    GroupGenerator generator;
    MpxModulator modulator({kRate, kDefaultRdsKhz, kDefaultPilotKhz});
    kem::receiver::Receiver radio(kRate);
    std::vector<float> samples;
    LongRun run;
    while (static_cast<double>(modulator.samplesMade()) < kLongSeconds * kRate) {
        samples.clear();
        modulator.addGroup(generator.next(decoder.state()), samples);
        radio.feed(samples.data(), samples.size());
        (void)radio.takeGroups();
        if (run.afterMinuteKiB == 0 && modulator.samplesMade() >= 60ULL * kRate)
            run.afterMinuteKiB = residentKiB();
    }
    run.atEndKiB = residentKiB();
    return run;
}

}  // namespace

int main() {
    try {
        // The long run first, while the process holds nothing else.
        const LongRun run = longRun();
        const std::vector<float> x = signal(kSpeedSeconds);
        std::vector<double> speeds;
        for (int i = 0; i < kRuns; ++i) {
            speeds.push_back(decodeSpeed(x));
            std::fprintf(stderr, "  receiver: %.0f x real time\n", speeds.back());
        }
        const double s = kem::bench::median(speeds);
        kem::bench::printRow({format("receiver, 192 kHz MPX with pilot: signal seconds decoded "
                                     "per CPU second (median of %d)",
                                     kRuns),
                              format("%.0f s", s), "real time 1 s", format("%.0f x", s),
                              format(">= %.0f x", kGoal)});
        kem::bench::printRow(
            {"receiver: resident size decoding 1 h of 192 kHz MPX, at the end",
             format("%.1f MiB", static_cast<double>(run.atEndKiB) / 1024),
             format("after 1 min %.1f MiB", static_cast<double>(run.afterMinuteKiB) / 1024),
             format("%.2f",
                    static_cast<double>(run.atEndKiB) / static_cast<double>(run.afterMinuteKiB)),
             "no growth"});
    } catch (const std::exception& error) {
        std::fprintf(stderr, "receiver_bench: %s\n", error.what());
        return 1;
    }
    return 0;
}
