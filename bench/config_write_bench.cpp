// The configuration write against the time its bytes need on the wire (10 bits a byte), with
// the emulator taking bytes no faster than a line of the given speed:
// - from the click on "Записать" in the program's window (offscreen, over the real encoder
//   library and a settings file in a temporary folder) to the last command complete at the
//   emulator (its state file's last_complete, on CLOCK_MONOTONIC like our own stamps);
// - the same write made by calling the library directly, without the window.
// The status handshake (OpenPortRDS: port opened, query sent, answer back) is also shown
// apart: the ratio without it sets the rest of the write against the rest of the bytes.
// Then the click to the last command over each way of reaching an encoder, unpaced: our byte
// protocol over the pseudo-terminal, UECP over TCP on this machine, and UECP over TCP waiting
// for each frame's acknowledgement.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <QApplication>
#include <QPushButton>
#include <QTest>

#include "bench_support.h"
#include "emulator_process.h"
#include "encoder_library.h"
#include "mainform.h"
#include "rds_dll.h"
#include "recording_dialogs.h"
#include "temp_dir.h"

namespace {

using kem::bench::format;
using kem::test::EmulatorProcess;
using kem::test::monotonicSeconds;

constexpr int kRuns = 15;
// Status query, ten command pairs, the text (command, length, 64 bytes), on air, AF, PI.
constexpr int kCommands = 1 + 10 + 1 + 1 + 1 + 1;
const std::string kText = "KEM FM 101.5 - THE ROCK STATION OF THE NORTH - NEWS ON THE HOUR.";

// The bytes of one write with a text of `textLength` bytes.
constexpr int writeBytes(int textLength) {
    return 1 + 20 + 2 + textLength + 1 + 5 + 3;
}

struct Run {
    double status;  // the start to OpenPortRDS returned, the answer taken
    double total;   // the start to the last command complete at the emulator
};

// The linked library, noting when OpenPortRDS returns: the window's end of the handshake.
class TimedLibrary final : public kem::encoder::EncoderLibrary {
public:
    double openReturned = 0;

    std::int32_t verVerif() override { return library_->verVerif(); }
    std::uint8_t rdsIniFile() override { return library_->rdsIniFile(); }
    kem::encoder::PortStatus openPortRds() override {
        const kem::encoder::PortStatus status = library_->openPortRds();
        openReturned = monotonicSeconds();
        return status;
    }
    void closePortRds() override { library_->closePortRds(); }
    std::int32_t rdsWrByte(std::uint8_t value) override { return library_->rdsWrByte(value); }
    std::string strOutRds(const std::string& text) override { return library_->strOutRds(text); }
    std::int32_t varoLine(const std::string& prepared) override {
        return library_->varoLine(prepared);
    }
    std::int32_t varoAf(std::uint8_t count, std::uint8_t af1, std::uint8_t af2,
                        std::uint8_t af3) override {
        return library_->varoAf(count, af1, af2, af3);
    }
    std::int32_t varoPi(std::uint16_t pi) override { return library_->varoPi(pi); }
    std::int32_t rdsTime(std::uint8_t hour, std::uint8_t minute, std::uint8_t offset) override {
        return library_->rdsTime(hour, minute, offset);
    }
    std::vector<std::string> allCom() override { return library_->allCom(); }
    std::string readStIniFile(std::int32_t key) override { return library_->readStIniFile(key); }
    std::int32_t readDigIniFile(std::int32_t key) override { return library_->readDigIniFile(key); }
    std::int32_t saveStIniFile(const std::string& text, std::int32_t key) override {
        return library_->saveStIniFile(text, key);
    }
    std::int32_t saveInIniFile(std::int32_t value, std::int32_t key) override {
        return library_->saveInIniFile(value, key);
    }

private:
    std::unique_ptr<kem::encoder::EncoderLibrary> library_ = kem::encoder::linkedRdsDll();
};

long long commandsTaken(const EmulatorProcess& emulator) {
    const auto state = emulator.state();
    return state.has("commands") ? state.number("commands") : 0;
}

kem::test::EmulatorState waitForWrite(const EmulatorProcess& emulator, long long before) {
    const auto state = emulator.waitForCommands(before + kCommands);
    if (!state)
        throw std::runtime_error("the emulator did not take the whole configuration");
    return *state;
}

// The write as the window makes it, by calls to the library alone.
Run writeByLibrary(const EmulatorProcess& emulator) {
    const long long before = commandsTaken(emulator);
    const double start = monotonicSeconds();
    OpenPortRDS();
    const double opened = monotonicSeconds();
    kem::bench::sendStationCommands(kText);
    ClosePortRDS();
    return {opened - start, waitForWrite(emulator, before).seconds("last_complete") - start};
}

Run writeByClick(kem::app::TMainForm& form, TimedLibrary& library,
                 const kem::test::RecordingDialogs& dialogs, const EmulatorProcess& emulator) {
    const long long before = commandsTaken(emulator);
    const double start = monotonicSeconds();
    QTest::mouseClick(form.SaveConfigButton, Qt::LeftButton);
    if (!dialogs.boxes.empty())
        throw std::runtime_error("the window showed: " + dialogs.boxes.front().text.toStdString());
    return {library.openReturned - start,
            waitForWrite(emulator, before).seconds("last_complete") - start};
}

void printRows(const char* how, int baud, int bytes, const std::vector<Run>& runs, bool withGoals) {
    std::vector<double> totals, statuses;
    for (const Run& run : runs) {
        totals.push_back(run.total);
        statuses.push_back(run.status);
    }
    const double byteTime = 10.0 / baud;
    const double wire = bytes * byteTime;
    const double total = kem::bench::median(totals);
    const double status = kem::bench::median(statuses);
    kem::bench::printRow({format("config write %6d baud, %s (median of %d)", baud, how, kRuns),
                          format("%.2f ms", total * 1e3),
                          format("wire %.2f ms (%d bytes)", wire * 1e3, bytes),
                          format("%.3f", total / wire), withGoals ? "<= 1.1 + status" : "-"});
    kem::bench::printRow({format("  the same without the status handshake (%.2f ms)", status * 1e3),
                          format("%.2f ms", (total - status) * 1e3),
                          format("wire %.2f ms (%d bytes)", (wire - byteTime) * 1e3, bytes - 1),
                          format("%.3f", (total - status) / (wire - byteTime)),
                          withGoals ? "<= 1.1" : "-"});
}

void benchAt(int baud) {
    kem::test::TempDir dir;
    EmulatorProcess emulator(dir.path(), {"--baud", std::to_string(baud)});
    const std::string settings = dir.file("rds_dll.ini");
    setenv("RDS_DLL_INI", settings.c_str(), 1);
    kem::bench::saveStationSettings(emulator.linkPath(), kText);
    kem::test::writeFile(
        settings, kem::test::readFile(settings) + "[Serial]\nBaud=" + std::to_string(baud) + "\n");

    TimedLibrary library;
    kem::test::RecordingDialogs dialogs;
    kem::app::TMainForm form(library, dialogs);
    form.show();
    if (!QTest::qWaitForWindowExposed(&form))
        throw std::runtime_error("the window never showed");

    std::vector<Run> byClick, byLibrary;
    for (int run = 0; run < kRuns; ++run) {
        byClick.push_back(writeByClick(form, library, dialogs, emulator));
        byLibrary.push_back(writeByLibrary(emulator));
    }
    const int bytes = writeBytes(static_cast<int>(emulator.state().bytes("text").size()));
    printRows("click to last command", baud, bytes, byClick, true);
    printRows("library calls alone", baud, bytes, byLibrary, false);
}

struct Link {
    const char* name;
    std::vector<std::string> emulatorArgs;  // beyond the link or address
    std::string encoderSection;             // the settings' [Encoder] section
};

void benchLink(const Link& link) {
    kem::test::TempDir dir;
    EmulatorProcess emulator(dir.path(), link.emulatorArgs);
    const std::string settings = dir.file("rds_dll.ini");
    setenv("RDS_DLL_INI", settings.c_str(), 1);
    kem::bench::saveStationSettings(emulator.linkPath(), kText);
    kem::test::writeFile(settings, kem::test::readFile(settings) + link.encoderSection);

    TimedLibrary library;
    kem::test::RecordingDialogs dialogs;
    kem::app::TMainForm form(library, dialogs);
    form.show();
    if (!QTest::qWaitForWindowExposed(&form))
        throw std::runtime_error("the window never showed");

    // The commands (or message elements) one write makes, counted on a first write.
    long long before = commandsTaken(emulator);
    QTest::mouseClick(form.SaveConfigButton, Qt::LeftButton);
    const auto first = emulator.waitForState([&](const kem::test::EmulatorState& state) {
        return state.has("commands") && state.number("commands") > before;
    });
    QTest::qWait(200);
    const long long perWrite = commandsTaken(emulator) - before;
    if (!first || perWrite <= 0 || !dialogs.boxes.empty())
        throw std::runtime_error(std::string(link.name) + ": the first write did not arrive");

    std::vector<double> totals;
    for (int run = 0; run < kRuns; ++run) {
        before = commandsTaken(emulator);
        const double start = monotonicSeconds();
        QTest::mouseClick(form.SaveConfigButton, Qt::LeftButton);
        const auto state = emulator.waitForCommands(before + perWrite);
        if (!state || !dialogs.boxes.empty())
            throw std::runtime_error(std::string(link.name) + ": a write did not arrive whole");
        totals.push_back(state->seconds("last_complete") - start);
    }
    kem::bench::printRow({format("config write, %s (median of %d)", link.name, kRuns),
                          format("%.2f ms", kem::bench::median(totals) * 1e3),
                          format("%lld commands", perWrite), "-", "-"});
}

}  // namespace

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    try {
        for (const int baud : {9600, 115200})
            benchAt(baud);
        const Link links[] = {
            {"byte protocol, pseudo-terminal", {}, ""},
            {"UECP, TCP on this machine",
             {"--protocol", "uecp", "--listen", "tcp://127.0.0.1:0"},
             "[Encoder]\nProtocol=UECP\n"},
            {"UECP, TCP, acknowledged",
             {"--protocol", "uecp", "--acknowledge", "--listen", "tcp://127.0.0.1:0"},
             "[Encoder]\nProtocol=UECP\nAcknowledge=1\n"},
        };
        for (const Link& link : links)
            benchLink(link);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "config_write_bench: %s\n", error.what());
        return 1;
    }
    return 0;
}
