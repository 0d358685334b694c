// Start-up and memory of KEM_RDS against a bare Qt Widgets window, both measured the same way
// on the platform that QT_QPA_PLATFORM names (offscreen when unset):
// - start-up: from just before the fork that execs the program to the moment its first
//   top-level window has been exposed and painted, as the show probe (bench/show_probe)
//   reports it. KEM_RDS builds its window from the settings file before showing it, so its
//   window shown is its window loaded; the probe names the window's class, which must be
//   the program's form (a message box first would mean the load failed).
// - memory: the peak resident size (VmHWM) after the shown window has idled for a second.
// KEM_RDS reads a station's settings from a file in a temporary folder; its port names a file
// that isn't there, which loading never opens.
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench_support.h"
#include "emulator_process.h"
#include "temp_dir.h"

namespace {

using kem::bench::format;

constexpr int kStartRuns = 15;
constexpr int kMemoryRuns = 5;
constexpr auto kIdle = std::chrono::seconds(1);
constexpr double kShowTimeoutSeconds = 20;
constexpr const char* kProbeKey = "kemshowprobe";
// Goals for KEM_RDS against the bare window.
constexpr double kStartGoal = 1.3;
constexpr double kMemoryGoal = 1.2;
constexpr int kProbeFd = 3;

struct Program {
    const char* name;
    std::vector<std::string> arguments;  // the path first
    const char* windowClass;             // what the probe must report as shown first
};

const Program kProgram{"KEM_RDS", {KEM_RDS_PATH}, "kem::app::TMainForm"};
const Program kBareWindow{"bare window", {KEM_BARE_WINDOW_PATH}, "QWidget"};
const Program kLabelWindow{"with a label", {KEM_BARE_WINDOW_PATH, "--label"}, "QWidget"};

struct Launch {
    double toApplication = 0;  // exec to the application object, seconds
    double toShown = 0;        // exec to the window shown
    long peakKiB = 0;          // after the idle time, when asked for
};

class Bench {
public:
    explicit Bench(std::string platform) : platform_(std::move(platform)) {
        setenv("RDS_DLL_INI", dir_.file("rds_dll.ini").c_str(), 1);
        kem::bench::saveStationSettings(dir_.file("no-encoder"), "KEM FM 101.5 ROCKS");
    }

    Launch launch(const Program& program, bool idle) {
        const std::string output = dir_.file("output.txt");
        kem::test::writeFile(output, "");
        kem::bench::Pipe probe;
        std::string plugins = KEM_SHOW_PROBE_DIR;
        if (const char* inherited = std::getenv("QT_PLUGIN_PATH"))
            plugins.append(":").append(inherited);
        kem::bench::ChildProcess::Options options{
            program.arguments,
            {"QT_QPA_PLATFORM=" + platform_, "QT_PLUGIN_PATH=" + plugins,
             std::string("QT_QPA_GENERIC_PLUGINS=") + kProbeKey,
             "KEM_SHOW_PROBE_FD=" + std::to_string(kProbeFd)},
            {{kProbeFd, probe.write}},
            output};

        const double start = kem::test::monotonicSeconds();
        kem::bench::ChildProcess child(options);
        probe.closeWriteEnd();
        Launch result;
        kem::bench::LineReader lines(probe.read);
        for (;;) {
            const auto line = lines.next(kShowTimeoutSeconds);
            if (!line)
                throw std::runtime_error(std::string(program.name) +
                                         " never reported its window shown; its output:\n" +
                                         kem::test::readFile(output));
            char what[16] = {};
            long long nanoseconds = 0;
            char shownClass[128] = {};
            if (std::sscanf(line->c_str(), "%15s %lld %127s", what, &nanoseconds, shownClass) < 2)
                continue;
            const double at = static_cast<double>(nanoseconds) / 1e9 - start;
            if (std::string(what) == "app")
                result.toApplication = at;
            if (std::string(what) != "shown")
                continue;
            if (std::string(shownClass) != program.windowClass)
                throw std::runtime_error(std::string(program.name) + " showed " + shownClass +
                                         " first, not " + program.windowClass + "; its output:\n" +
                                         kem::test::readFile(output));
            result.toShown = at;
            break;
        }
        if (idle) {
            std::this_thread::sleep_for(kIdle);
            result.peakKiB = kem::bench::peakResidentKiB(child.pid()).value_or(0);
        }
        child.kill(SIGTERM);
        child.wait();
        return result;
    }

    const std::string& platform() const { return platform_; }

private:
    std::string platform_;
    kem::test::TempDir dir_;
};

struct Figures {
    double shown = 0;    // median start-up, seconds
    double peakKiB = 0;  // median peak resident size
};

Figures figuresOf(const char* name, const std::vector<Launch>& starts,
                  const std::vector<Launch>& idles) {
    std::vector<double> application, shown, peaks;
    for (const Launch& l : starts) {
        application.push_back(l.toApplication);
        shown.push_back(l.toShown);
    }
    for (const Launch& l : idles)
        peaks.push_back(static_cast<double>(l.peakKiB));
    const Figures figures{kem::bench::median(shown), kem::bench::median(peaks)};
    std::fprintf(stderr,
                 "  %-12s exec to application object %6.1f ms, to window shown %6.1f ms "
                 "(%.1f to %.1f); peak resident %.1f MiB\n",
                 name, kem::bench::median(application) * 1e3, figures.shown * 1e3,
                 *std::min_element(shown.begin(), shown.end()) * 1e3,
                 *std::max_element(shown.begin(), shown.end()) * 1e3, figures.peakKiB / 1024);
    return figures;
}

// The goal column: the goal, and whether this run's ratio, as the table prints it, meets it.
std::string goalVerdict(double ratio, double goal) {
    ratio = std::round(ratio * 100) / 100;
    return ratio <= goal + 1e-9 ? format("<= %.1f, met", goal)
                                : format("<= %.1f, missed by %.2f", goal, ratio - goal);
}

}  // namespace

int main() {
    try {
        const char* platform = std::getenv("QT_QPA_PLATFORM");
        Bench bench(platform && *platform ? platform : "offscreen");
        const char* on = bench.platform().c_str();
        const Program* programs[] = {&kProgram, &kBareWindow, &kLabelWindow};
        std::fprintf(stderr, "start-up on %s: %d launches of each, taken in turn, then %d idle\n",
                     on, kStartRuns, kMemoryRuns);

        // The first launches fill the page cache; they are not counted.
        for (const Program* p : programs)
            bench.launch(*p, false);
        std::vector<Launch> starts[3], idles[3];
        for (int run = 0; run < kStartRuns; ++run)
            for (int i = 0; i < 3; ++i)
                starts[i].push_back(bench.launch(*programs[i], false));
        for (int run = 0; run < kMemoryRuns; ++run)
            for (int i = 0; i < 3; ++i)
                idles[i].push_back(bench.launch(*programs[i], true));
        Figures figures[3];
        for (int i = 0; i < 3; ++i)
            figures[i] = figuresOf(programs[i]->name, starts[i], idles[i]);
        const Figures& program = figures[0];
        const Figures& bare = figures[1];
        const Figures& label = figures[2];

        kem::bench::printRow(
            {format("start-up, exec to window shown and loaded (%s, median of %d)", on, kStartRuns),
             format("%.1f ms", program.shown * 1e3),
             format("bare window %.1f ms", bare.shown * 1e3),
             format("%.2f", program.shown / bare.shown),
             goalVerdict(program.shown / bare.shown, kStartGoal)});
        kem::bench::printRow({"  for scale: bare window with one label (fonts started)",
                              format("%.1f ms", label.shown * 1e3),
                              format("bare window %.1f ms", bare.shown * 1e3),
                              format("%.2f", label.shown / bare.shown), "-"});
        kem::bench::printRow(
            {format("peak resident size after 1 s idle (%s, median of %d)", on, kMemoryRuns),
             format("%.1f MiB", program.peakKiB / 1024),
             format("bare window %.1f MiB", bare.peakKiB / 1024),
             format("%.2f", program.peakKiB / bare.peakKiB),
             goalVerdict(program.peakKiB / bare.peakKiB, kMemoryGoal)});
        kem::bench::printRow({"  for scale: bare window with one label (fonts started)",
                              format("%.1f MiB", label.peakKiB / 1024),
                              format("bare window %.1f MiB", bare.peakKiB / 1024),
                              format("%.2f", label.peakKiB / bare.peakKiB), "-"});
    } catch (const std::exception& error) {
        std::fprintf(stderr, "startup_bench: %s\n", error.what());
        return 1;
    }
    return 0;
}
