// RDS_DLL.dll as the encoder's host programs load it (tests/windows/library_host.cpp: LoadLibraryW,
// GetProcAddress of the underscored names), under Wine, against the Linux encoder emulator: our
// byte protocol through a COM port mapped to the emulator's pseudo-terminal, UECP over TCP, both
// read back on air by libv4l2rds; and the ports that can't be opened give their result, not a
// hang.
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "emulator_process.h"
#include "rds_dll.h"
#include "rds_readback.h"
#include "temp_dir.h"
#include "wine_program.h"

namespace {

using namespace std::chrono_literals;
using kem::test::EmulatorProcess;
using kem::test::EmulatorState;
using kem::test::MappedComPort;
using kem::test::readFile;
using kem::test::TempDir;
using kem::test::windowsPath;
using kem::test::writeFile;

// Never COM1 to COM4: Wine gives the machine's own serial console to COM1. The window's test
// maps COM7, kem-rds-ctl's COM9.
constexpr int kComPort = 8;
// A port nobody maps.
constexpr const char* kMissingComPort = "COM12";
// The library's wait for a port another program holds (EncoderLink::kBusyWait), less what a
// clock's resolution may take off.
constexpr unsigned long long kBusyWaitMs = 1900;

// What the host prints, a line a step, the time an open took set apart.
struct HostRun {
    kem::test::WineFinished finished;
    std::vector<std::string> results;  // "open 2", "pi 0", ...
    std::optional<unsigned long long> openMs;
};

HostRun runHost(const TempDir& dir, const std::string& port, const std::string& moreSettings,
                const std::vector<std::string>& steps) {
    const std::string settings = dir.file("rds_dll.ini");
    // Unquoted: a quoted value would take the backslashes of a device path as escapes.
    writeFile(settings, "[Strings]\n1=" + port + "\n" + moreSettings);
    HostRun run;
    run.finished = kem::test::runWindowsProgram(dir.path(), "library_host.exe", steps,
                                                {{"RDS_DLL_INI", windowsPath(settings)}}, 60s);
    std::istringstream lines(run.finished.out);
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (const auto at = line.find(" ms="); line.starts_with("open ") && at != line.npos) {
            run.openMs = std::stoull(line.substr(at + 4));
            line.erase(at);
        }
        run.results.push_back(line);
    }
    return run;
}

// The station every transport case sends, step by step, and what the host prints for each.
const std::vector<std::string> kStationSteps = {
    "version",          "open",        "pi=C2A1", "byte=61", "byte=1", "byte=64", "byte=10",
    "af=1,140,224,224", "text=KEM FM", "byte=60", "close"};
const std::vector<std::string> kStationResults = {"version " + std::to_string(RDS_DLL_VERSION),
                                                  "open 2",
                                                  "pi 0",
                                                  "byte 0",
                                                  "byte 0",
                                                  "byte 0",
                                                  "byte 0",
                                                  "af 0",
                                                  "text 0",
                                                  "byte 0",
                                                  "close"};

struct TransportCase {
    const char* name;
    bool comPort;  // the emulator's pseudo-terminal as a mapped COM port; otherwise UECP on TCP
};

void PrintTo(const TransportCase& c, std::ostream* out) {
    *out << c.name;
}

class LibraryHostUnderWine : public testing::TestWithParam<TransportCase> {
protected:
    TempDir dir_;
};

TEST_P(LibraryHostUnderWine, SendsTheStationThatAReceiverThenShows) {
    const TransportCase& c = GetParam();
    const std::string groups = dir_.file("groups.txt");
    // The air starts once the host has closed the port, with all it sent, and runs a few seconds
    // of groups as fast as they are made.
    std::vector<std::string> arguments = {"--groups",         groups,       "--fast",
                                          "--start-on-close", "--duration", "5"};
    if (!c.comPort)
        arguments.insert(arguments.end(),
                         {"--protocol", "uecp", "--acknowledge", "--listen", "tcp://127.0.0.1:0"});
    EmulatorProcess emulator(dir_.path(), arguments);
    std::optional<MappedComPort> com;
    if (c.comPort)
        com.emplace(kComPort, emulator.linkPath());

    const HostRun run =
        runHost(dir_, c.comPort ? com->name() : emulator.linkPath(),
                c.comPort ? "" : "[Encoder]\nProtocol=UECP\nAcknowledge=1\n", kStationSteps);
    ASSERT_EQ(run.finished.status, 0) << run.finished.out << run.finished.err;
    EXPECT_EQ(run.results, kStationResults) << run.finished.out;

    const std::optional<EmulatorState> state = emulator.waitForState(
        [](const EmulatorState& s) { return s.has("tp") && s.at("tp") == "1"; });
    ASSERT_TRUE(state) << emulator.standardError();
    EXPECT_EQ(state->at("pi"), "0xC2A1");
    EXPECT_EQ(state->at("pty"), "10");
    EXPECT_EQ(state->bytes("text"), "KEM FM");

    const std::optional<int> ended = emulator.wait(30s);
    ASSERT_TRUE(ended && WIFEXITED(*ended) && WEXITSTATUS(*ended) == 0) << emulator.standardError();
    const kem::test::Readback air =
        kem::test::readBack(kem::test::parseGroupLines(readFile(groups)));
    EXPECT_EQ(air.pi, 0xC2A1);
    EXPECT_EQ(air.pty, 10);
    EXPECT_EQ(air.tp, true);
    ASSERT_FALSE(air.ps.empty());
    EXPECT_EQ(air.ps.back().text, "KEM FM  ");
    EXPECT_EQ(air.radioText, "KEM FM");
    ASSERT_EQ(air.afMHz.size(), 1u);
    EXPECT_DOUBLE_EQ(air.afMHz.front(), 101.5);
}

const TransportCase kTransportCases[] = {
    {"KemThroughAMappedComPort", true},
    {"UecpOverTcp", false},
};

INSTANTIATE_TEST_SUITE_P(Transports, LibraryHostUnderWine, testing::ValuesIn(kTransportCases),
                         [](const auto& test) { return std::string(test.param.name); });

// An encoder that answers, then stops the line with XOFF, which a port with software flow
// control obeys: the writes give up after their second (-2), the later ones fail at once, and
// the close ends though bytes may still wait in the port.
TEST(LibraryHostUnderWineStoppedLine, WritesFailAndTheHostEnds) {
    TempDir dir;
    // 'R', then XOFF.
    EmulatorProcess emulator(dir.path(), {"--answer", "5213"});
    const MappedComPort com(kComPort, emulator.linkPath());
    const HostRun run = runHost(dir, com.name(), "[Serial]\nFlowControl=Software\n",
                                {"open", "flood=200", "pi=C201", "close"});
    ASSERT_EQ(run.finished.status, 0) << run.finished.out << run.finished.err;
    ASSERT_EQ(run.results.size(), 4u) << run.finished.out;
    EXPECT_EQ(run.results[0], "open 2");
    EXPECT_TRUE(run.results[1].starts_with("flood -2 after ")) << run.results[1];
    EXPECT_EQ(run.results[2], "pi -2");
    EXPECT_EQ(run.results[3], "close");
}

// A TCP port on the loopback where nobody listens: bound, then let go.
std::string closedTcpAddress() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0)
        throw std::runtime_error("no loopback port");
    ::close(fd);
    return "tcp://127.0.0.1:" + std::to_string(ntohs(address.sin_port));
}

enum class Unopenable : std::uint8_t { Missing, Held, Refused };

struct FailureCase {
    const char* name;
    Unopenable port;
};

void PrintTo(const FailureCase& c, std::ostream* out) {
    *out << c.name;
}

// A device of this computer that Wine opens as the Linux file `target` (a link in the prefix's
// dosdevices folder), as long as this lives: \\.\NAME, a name the library opens as a port.
class WineDevice {
public:
    WineDevice(const std::string& name, const std::string& target)
        : link_(std::filesystem::path(kem::test::winePrefix()) / "dosdevices" / name) {
        std::filesystem::remove(link_);
        std::filesystem::create_symlink(target, link_);
    }
    ~WineDevice() {
        std::error_code ignored;
        std::filesystem::remove(link_, ignored);
    }
    WineDevice(const WineDevice&) = delete;
    WineDevice& operator=(const WineDevice&) = delete;

private:
    std::filesystem::path link_;
};

class UnopenablePortUnderWine : public testing::TestWithParam<FailureCase> {
protected:
    TempDir dir_;
};

// The open answers 0 and the sends that follow -1 (no port), and the host ends: a missing COM
// port fails at once, one that another program holds once the library has waited for it.
// Wine lets a second handle open a COM port that a first holds with no sharing (Windows doesn't),
// so the held port here is a file held that way, reached as a device of the computer (the
// library opens no path to a file as a port): the open meets the same refusal and waits the
// same, then finds no serial port in it.
TEST_P(UnopenablePortUnderWine, FailsWithoutHanging) {
    const FailureCase& c = GetParam();
    std::string port;
    std::vector<std::string> steps = {"open", "pi=C201", "close"};
    std::optional<WineDevice> device;
    switch (c.port) {
        case Unopenable::Missing:
            port = kMissingComPort;
            break;
        case Unopenable::Held:
            writeFile(dir_.file("held-port"), "");
            device.emplace("kemheld", dir_.file("held-port"));
            port = "KEMHELD";
            steps.insert(steps.begin(), "hold=" + windowsPath(dir_.file("held-port")));
            break;
        case Unopenable::Refused:
            port = closedTcpAddress();
            break;
    }
    const HostRun run = runHost(dir_, port, "", steps);
    ASSERT_EQ(run.finished.status, 0) << run.finished.out << run.finished.err;
    std::vector<std::string> expected = {"open 0", "pi -1", "close"};
    if (c.port == Unopenable::Held)
        expected.insert(expected.begin(), "hold 0");
    EXPECT_EQ(run.results, expected) << run.finished.out;
    ASSERT_TRUE(run.openMs) << run.finished.out;
    if (c.port == Unopenable::Held) {
        EXPECT_GE(*run.openMs, kBusyWaitMs) << "the library gave up on a held port at once";
    }
    if (c.port == Unopenable::Missing) {
        EXPECT_LT(*run.openMs, kBusyWaitMs) << "a missing port was waited for as if it were held";
    }
}

const FailureCase kFailureCases[] = {
    {"MissingComPort", Unopenable::Missing},
    {"PortHeldByAnotherHandle", Unopenable::Held},
    {"TcpPeerRefuses", Unopenable::Refused},
};

INSTANTIATE_TEST_SUITE_P(Ports, UnopenablePortUnderWine, testing::ValuesIn(kFailureCases),
                         [](const auto& test) { return std::string(test.param.name); });

}  // namespace
