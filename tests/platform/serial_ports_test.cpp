// The serial port listing read from a made-up /sys/class/tty: which terminals are ports, and in
// what order the user sees them.
#include "serial_ports.h"

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "temp_dir.h"

namespace {

namespace fs = std::filesystem;
using kem::platform::SerialPort;

enum class Device { None, Unbound, Driven };

struct Terminal {
    const char* name;
    Device device = Device::Driven;
    const char* uartType = nullptr;  // the text of NAME/type; none without
};

struct ListingCase {
    const char* name;
    std::vector<Terminal> terminals;
    std::vector<std::string> listed;
};

void PrintTo(const ListingCase& c, std::ostream* os) {
    *os << c.name;
}

void makeTerminal(const fs::path& ttyClass, const Terminal& terminal) {
    const fs::path folder = ttyClass / terminal.name;
    fs::create_directories(folder);
    if (terminal.device != Device::None)
        fs::create_directories(folder / "device");
    // As in sysfs, the driver is a link to the driver's own folder.
    if (terminal.device == Device::Driven) {
        fs::create_directories(ttyClass.parent_path() / "driver");
        fs::create_directory_symlink(ttyClass.parent_path() / "driver", folder / "device/driver");
    }
    if (terminal.uartType)
        kem::test::writeFile((folder / "type").string(), terminal.uartType);
}

class SerialPortListing : public testing::TestWithParam<ListingCase> {};

TEST_P(SerialPortListing, ListsDrivenPortsInNameOrder) {
    const kem::test::TempDir root;
    const fs::path ttyClass = fs::path(root.path()) / "class/tty";
    fs::create_directories(ttyClass);
    for (const Terminal& terminal : GetParam().terminals)
        makeTerminal(ttyClass, terminal);

    std::vector<std::string> names;
    for (const SerialPort& port : kem::platform::serialPortsIn(ttyClass)) {
        names.push_back(port.name);
        EXPECT_EQ(port.device, "/dev/" + port.name);
    }
    EXPECT_EQ(names, GetParam().listed);
}

INSTANTIATE_TEST_SUITE_P(
    Sysfs, SerialPortListing,
    testing::Values(
        ListingCase{"VirtualConsolesAndPseudoTerminalsHaveNoDevice",
                    {{"tty0", Device::None}, {"ptmx", Device::None}, {"ttyUSB0"}},
                    {"ttyUSB0"}},
        ListingCase{
            "DeviceThatNoDriverServes", {{"ttyACM0", Device::Unbound}, {"ttyACM1"}}, {"ttyACM1"}},
        // The 8250 driver makes ttyS0 to ttyS31 whatever answers; type 0 has no UART.
        ListingCase{"LegacyPortsWithoutUart",
                    {{"ttyS0", Device::Driven, "4\n"},
                     {"ttyS1", Device::Driven, "0\n"},
                     {"ttyS2", Device::Driven, "0\n"}},
                    {"ttyS0"}},
        ListingCase{"LegacyPortWhoseTypeIsNotGiven", {{"ttyS3"}}, {"ttyS3"}},
        ListingCase{"OnlyLegacyPortsAreAskedForAUart",
                    {{"ttyUSB0", Device::Driven, "0\n"}, {"ttySAC0", Device::Driven, "0\n"}},
                    {"ttySAC0", "ttyUSB0"}},
        ListingCase{
            "UnparsableTypeKeepsThePort", {{"ttyS4", Device::Driven, "unknown\n"}}, {"ttyS4"}},
        ListingCase{"NumbersSortByValue",
                    {{"ttyUSB10"},
                     {"ttyS10", Device::Driven, "4"},
                     {"ttyUSB2"},
                     {"ttyS2", Device::Driven, "4"},
                     {"ttyACM0"},
                     {"ttyAMA0"}},
                    {"ttyACM0", "ttyAMA0", "ttyS2", "ttyS10", "ttyUSB2", "ttyUSB10"}},
        ListingCase{"NoTerminals", {}, {}}),
    [](const testing::TestParamInfo<ListingCase>& row) { return std::string(row.param.name); });

TEST(SerialPortListing, MissingClassFolderListsNothing) {
    const kem::test::TempDir root;
    EXPECT_TRUE(kem::platform::serialPortsIn(fs::path(root.path()) / "class/tty").empty());
}

}  // namespace
