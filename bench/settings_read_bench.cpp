// A settings read through the library, for a 1 KB and a 1 MB settings file: while the file is
// unchanged, a read takes the parsed file and costs the same whatever its size. The first
// read of each file, which parses it, is shown for scale.
#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include "bench_support.h"
#include "rds_dll.h"
#include "temp_dir.h"

namespace {

using kem::bench::format;
using Clock = std::chrono::steady_clock;

constexpr int kReads = 2001;

// A settings file as the program saves it, then `extraKeys` keys of another section.
std::string settingsText(int extraKeys) {
    std::string text =
        "[Strings]\n1=\"/dev/ttyUSB0\"\n2=\"KEM FM\"\n3=\"C201\"\n4=\"ON AIR\"\n\n[Numbers]\n";
    for (int key = 1; key <= 17; ++key)
        text += std::to_string(key) + "=" + std::to_string(key * 3) + "\n";
    text += "\n[Station notes]\n";
    for (int key = 0; key < extraKeys; ++key)
        text += format("note%06d=%d\n", key, key);
    return text;
}

struct Figures {
    std::size_t bytes = 0;
    double firstRead = 0;   // seconds
    double medianRead = 0;  // seconds
};

double secondsOf(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

Figures measure(const std::string& path, const std::string& text) {
    kem::test::writeFile(path, text);
    // Written long ago, as a station's settings file is when the program starts.
    const timespec past[2] = {{0, UTIME_OMIT}, {::time(nullptr) - 3600, 0}};
    ::utimensat(AT_FDCWD, path.c_str(), past, 0);
    ::setenv("RDS_DLL_INI", path.c_str(), 1);
    Figures figures{text.size(), 0, 0};
    auto start = Clock::now();
    if (ReadDigIniFile(9) != 27)
        throw std::runtime_error("the settings file reads wrong");
    figures.firstRead = secondsOf(Clock::now() - start);
    std::vector<double> reads;
    for (int i = 0; i < kReads; ++i) {
        start = Clock::now();
        const std::int32_t value = ReadDigIniFile(1 + i % 17);
        reads.push_back(secondsOf(Clock::now() - start));
        if (value != (1 + i % 17) * 3)
            throw std::runtime_error("the settings file reads wrong");
    }
    figures.medianRead = kem::bench::median(reads);
    return figures;
}

}  // namespace

int main() {
    try {
        kem::test::TempDir dir;
        const Figures small = measure(dir.file("small.ini"), settingsText(45));
        const Figures large = measure(dir.file("large.ini"), settingsText(60000));
        std::fprintf(stderr,
                     "settings read: %zu-byte file first read %.3f ms, then %.2f us; %zu-byte file "
                     "first read %.3f ms, then %.2f us\n",
                     small.bytes, small.firstRead * 1e3, small.medianRead * 1e6, large.bytes,
                     large.firstRead * 1e3, large.medianRead * 1e6);
        kem::bench::printRow(
            {format("settings read, one key, %.1f MB file (median of %d)", large.bytes / 1e6,
                    kReads),
             format("%.2f us", large.medianRead * 1e6),
             format("%.1f KB file %.2f us", small.bytes / 1e3, small.medianRead * 1e6),
             format("%.2f", large.medianRead / small.medianRead), "~ 1"});
        kem::bench::printRow(
            {format("  for scale: the first read, which parses the %.1f MB file",
                    large.bytes / 1e6),
             format("%.2f ms", large.firstRead * 1e3),
             format("%.1f KB file %.3f ms", small.bytes / 1e3, small.firstRead * 1e3),
             format("%.0f", large.firstRead / small.firstRead), "-"});
    } catch (const std::exception& error) {
        std::fprintf(stderr, "settings_read_bench: %s\n", error.what());
        return 1;
    }
    return 0;
}
