// The serial ports listed from the registry's SERIALCOMM map. No port is opened: Wine maps the
// machine's console to COM1.
#include "serial_ports.h"

#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace kem::platform {
namespace {

constexpr wchar_t kSerialCommKey[] = L"HARDWARE\\DEVICEMAP\\SERIALCOMM";

std::vector<std::string> namesOf(const std::vector<SerialPort>& ports) {
    std::vector<std::string> names;
    for (const SerialPort& port : ports)
        names.push_back(port.name);
    return names;
}

std::string listed(const std::vector<SerialPort>& ports) {
    std::string text;
    for (const SerialPort& port : ports)
        text += port.name + "=" + port.device + " ";
    return text;
}

// Values that this test enters in the SERIALCOMM map while it lives, as a serial driver would.
// The key is volatile: Wine's device manager makes it again at each start.
class SerialCommEntries {
public:
    SerialCommEntries() {
        status_ = ::RegCreateKeyExW(HKEY_LOCAL_MACHINE, kSerialCommKey, 0, nullptr,
                                    REG_OPTION_VOLATILE, KEY_SET_VALUE, nullptr, &key_, nullptr);
    }
    ~SerialCommEntries() {
        if (status_ != ERROR_SUCCESS)
            return;
        for (const std::wstring& value : values_)
            ::RegDeleteValueW(key_, value.c_str());
        ::RegCloseKey(key_);
    }
    SerialCommEntries(const SerialCommEntries&) = delete;
    SerialCommEntries& operator=(const SerialCommEntries&) = delete;

    [[nodiscard]] LSTATUS status() const { return status_; }

    LSTATUS add(const std::wstring& value, const std::wstring& port) {
        values_.push_back(value);
        return ::RegSetValueExW(key_, value.c_str(), 0, REG_SZ,
                                reinterpret_cast<const BYTE*>(port.c_str()),
                                static_cast<DWORD>((port.size() + 1) * sizeof(wchar_t)));
    }

    LSTATUS addNumber(const std::wstring& value, DWORD number) {
        values_.push_back(value);
        return ::RegSetValueExW(key_, value.c_str(), 0, REG_DWORD,
                                reinterpret_cast<const BYTE*>(&number), sizeof number);
    }

private:
    HKEY key_{nullptr};
    LSTATUS status_{ERROR_SUCCESS};
    std::vector<std::wstring> values_;
};

TEST(SerialPortsTest, ListsEachPortOnceInNumberOrderWithItsDevice) {
    SerialCommEntries entries;
    ASSERT_EQ(entries.status(), ERROR_SUCCESS);
    ASSERT_EQ(entries.add(L"\\Device\\KemRdsTest0", L"COM31"), ERROR_SUCCESS);
    ASSERT_EQ(entries.add(L"\\Device\\KemRdsTest1", L"COM4"), ERROR_SUCCESS);
    // Two drivers claiming one name.
    ASSERT_EQ(entries.add(L"\\Device\\KemRdsTest2", L"COM31"), ERROR_SUCCESS);
    // Not a name: left out.
    ASSERT_EQ(entries.addNumber(L"\\Device\\KemRdsTest3", 5), ERROR_SUCCESS);

    const std::vector<SerialPort> ports = serialPorts();
    const std::vector<std::string> names = namesOf(ports);
    EXPECT_EQ(std::count(names.begin(), names.end(), "COM31"), 1) << listed(ports);
    const auto com4 = std::find(names.begin(), names.end(), "COM4");
    const auto com31 = std::find(names.begin(), names.end(), "COM31");
    ASSERT_NE(com4, names.end()) << listed(ports);
    EXPECT_LT(com4, com31) << listed(ports);
    for (const SerialPort& port : ports) {
        EXPECT_EQ(port.device, "\\\\.\\" + port.name);
        EXPECT_NE(port.name, "5");
    }
    // By number: COM9 before COM10, whichever ports the machine has besides.
    for (std::size_t i = 1; i < ports.size(); ++i)
        EXPECT_LT(std::stoi(ports[i - 1].name.substr(3)), std::stoi(ports[i].name.substr(3)))
            << listed(ports);
}

// The ports that ctest had Wine map (HKLM\Software\Wine\Ports, before the session started) are
// the ones Wine's device manager enters in SERIALCOMM.
TEST(SerialPortsTest, ListsThePortsWineMaps) {
    const char* mapped = std::getenv("KEM_MAPPED_PORTS");
    ASSERT_NE(mapped, nullptr) << "run this program through ctest, which maps ports first";
    std::vector<std::string> expected;
    std::string list = mapped;
    for (std::size_t start = 0; start <= list.size();) {
        const std::size_t end = std::min(list.find(',', start), list.size());
        expected.push_back(list.substr(start, end - start));
        start = end + 1;
    }
    const std::vector<std::string> names = namesOf(serialPorts());
    std::vector<std::string> found;
    for (const std::string& name : names)
        if (std::find(expected.begin(), expected.end(), name) != expected.end())
            found.push_back(name);
    EXPECT_EQ(found, expected);
}

TEST(SerialPortsTest, NoTerminalFolderOrEmulatorLinksOnWindows) {
    EXPECT_TRUE(serialPortsIn("C:\\").empty());
    EXPECT_TRUE(liveEmulatorLinks("C:\\").empty());
}

}  // namespace
}  // namespace kem::platform
