// A configuration-sized write through the encoder library to the emulator on a line of a
// given speed: from the first library call to the last command complete at the emulator,
// against the time the bytes need on the wire (10 bits a byte).
#include "rds_dll.h"

#include "emulator_process.h"
#include "temp_dir.h"

#include <QCoreApplication>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using kem::test::EmulatorProcess;
using kem::test::monotonicSeconds;

constexpr int kRuns = 7;
// Status query 1, ten pairs 20, text 2 + 64, on air 1, AF 5, PI 3.
constexpr int kBytes = 1 + 20 + 66 + 1 + 5 + 3;
constexpr int kCommands = 1 + 10 + 1 + 1 + 1 + 1;

struct Run {
    double handshake;  // OpenPortRDS, status answer included
    double total;      // first call to the last command complete at the emulator
};

Run writeConfiguration(const EmulatorProcess& emulator, long long commandsBefore) {
    const double start = monotonicSeconds();
    OpenPortRDS();
    const double opened = monotonicSeconds();
    for (const int command : {61, 62, 63, 64, 65, 66, 67, 68, 58, 59}) {
        RDSWrByte(static_cast<uint8_t>(command), 0);
        RDSWrByte(1, 0);
    }
    VaroLine(StrOutRDS(std::string(64, 'K').c_str()));
    RDSWrByte(60, 0);
    VaroAF(3, 1, 105, 204);
    VaroPI(0xC201);
    ClosePortRDS();
    const auto state = emulator.waitForCommands(commandsBefore + kCommands);
    if (!state) {
        std::fprintf(stderr, "the emulator did not take the whole configuration\n");
        std::exit(1);
    }
    return {opened - start, state->seconds("last_complete") - start};
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    std::printf("Configuration write: %d bytes, %d commands, median of %d runs\n", kBytes,
                kCommands, kRuns);
    std::printf("%8s %10s %10s %10s %8s %18s\n", "baud", "wire ms", "total ms", "status ms",
                "ratio", "ratio w/o status");
    for (const int baud : {9600, 115200}) {
        kem::test::TempDir dir;
        EmulatorProcess emulator(dir.path(), {"--baud", std::to_string(baud)});
        setenv("RDS_DLL_INI", dir.file("rds_dll.ini").c_str(), 1);
        SaveStIniFile(emulator.linkPath().c_str(), 1);
        kem::test::writeFile(dir.file("rds_dll.ini"),
                             kem::test::readFile(dir.file("rds_dll.ini")) +
                                 "[Serial]\nBaud=" + std::to_string(baud) + "\n");

        std::vector<double> totals, handshakes;
        for (int run = 0; run < kRuns; ++run) {
            const Run r = writeConfiguration(emulator, run * kCommands);
            totals.push_back(r.total);
            handshakes.push_back(r.handshake);
        }
        const double byteTime = 10.0 / baud;
        const double wire = kBytes * byteTime;
        const double total = median(totals);
        const double status = median(handshakes);
        // Without the handshake: the rest of the bytes against the time after the answer.
        const double restRatio = (total - status) / (wire - byteTime);
        std::printf("%8d %10.2f %10.2f %10.2f %8.3f %18.3f\n", baud, wire * 1e3, total * 1e3,
                    status * 1e3, total / wire, restRatio);
    }
    return 0;
}
