// Serial ports on Windows: each serial driver enters the ports it serves in the registry's
// SERIALCOMM map, a value per port whose data is its name ("COM3").
#include <windows.h>

#include <algorithm>
#include <memory>
#include <string_view>
#include <type_traits>
#include <utility>

#include "serial_ports.h"
#include "win32_support.h"

namespace kem::platform {
namespace {

constexpr wchar_t kSerialCommKey[] = L"HARDWARE\\DEVICEMAP\\SERIALCOMM";
// Opening "COM10" alone fails: only COM1 to COM9 are names in every folder.
constexpr std::string_view kDevicePrefix = "\\\\.\\";

struct KeyCloser {
    void operator()(HKEY key) const { ::RegCloseKey(key); }
};
using KeyHandle = std::unique_ptr<std::remove_pointer_t<HKEY>, KeyCloser>;

// The port names in the values of `key`: REG_SZ data, which the registry does not promise to end
// with a null.
std::vector<std::string> portNames(HKEY key) {
    DWORD valueCount = 0;
    DWORD longestName = 0;
    DWORD longestData = 0;
    if (::RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &valueCount,
                           &longestName, &longestData, nullptr, nullptr) != ERROR_SUCCESS)
        return {};
    std::vector<std::string> names;
    std::wstring valueName(longestName + 1, L'\0');
    std::wstring data(longestData / sizeof(wchar_t) + 1, L'\0');
    for (DWORD index = 0; index < valueCount; ++index) {
        auto nameLength = static_cast<DWORD>(valueName.size());
        auto dataBytes = static_cast<DWORD>(data.size() * sizeof(wchar_t));
        DWORD type = 0;
        const LSTATUS status =
            ::RegEnumValueW(key, index, valueName.data(), &nameLength, nullptr, &type,
                            reinterpret_cast<BYTE*>(data.data()), &dataBytes);
        // A driver that added a port since RegQueryInfoKeyW: the ports read so far stand.
        if (status == ERROR_NO_MORE_ITEMS || status == ERROR_MORE_DATA)
            break;
        if (status != ERROR_SUCCESS || type != REG_SZ)
            continue;
        std::wstring_view name(data.data(), dataBytes / sizeof(wchar_t));
        name = name.substr(0, name.find(L'\0'));
        if (!name.empty())
            names.push_back(win32::utf8Of(name));
    }
    return names;
}

}  // namespace

std::vector<SerialPort> serialPorts() {
    HKEY opened = nullptr;
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSerialCommKey, 0, KEY_QUERY_VALUE, &opened) !=
        ERROR_SUCCESS)
        return {};  // No serial driver has started: the key is made by the first.
    const KeyHandle key(opened);
    std::vector<SerialPort> ports;
    for (std::string& name : portNames(key.get())) {
        std::string device = std::string(kDevicePrefix) + name;
        ports.push_back(SerialPort{std::move(name), std::move(device)});
    }
    std::sort(ports.begin(), ports.end(), portNameOrder);
    // Two drivers may both claim a name; a port is listed once.
    ports.erase(
        std::unique(ports.begin(), ports.end(),
                    [](const SerialPort& a, const SerialPort& b) { return a.name == b.name; }),
        ports.end());
    return ports;
}

// Windows has no folder of terminals to read: its ports are in the registry alone.
std::vector<SerialPort> serialPortsIn(const std::filesystem::path& /*ttyClass*/) {
    return {};
}

// The encoder emulator runs on Linux alone, on a pseudo-terminal: a Windows program reaches it
// through a COM port that Wine maps to the emulator's link, which serialPorts() lists.
std::vector<std::string> liveEmulatorLinks(const std::string& /*folder*/) {
    return {};
}

}  // namespace kem::platform
