// Serial ports on Linux: the tty class in sysfs lists every terminal the kernel knows.
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <string_view>
#include <system_error>

#include "files.h"
#include "paths.h"
#include "serial_ports.h"

namespace kem::platform {
namespace {

namespace fs = std::filesystem;

// serial_core's PORT_UNKNOWN: the 8250 driver makes ttyS0 to ttyS31 whether or not a UART
// answers at their addresses, and gives those that have none this type.
constexpr int kUnknownUartType = 0;

bool isLegacyUart(std::string_view name) {
    return name.starts_with("ttyS") && name.size() > 4 &&
           std::isdigit(static_cast<unsigned char>(name[4]));
}

bool hasNoUart(const fs::path& terminal) {
    std::ifstream typeFile(terminal / "type");
    int type = -1;
    return typeFile >> type && type == kUnknownUartType;
}

}  // namespace

std::vector<SerialPort> serialPortsIn(const fs::path& ttyClass) {
    std::vector<SerialPort> ports;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(ttyClass, error)) {
        const std::string name = entry.path().filename().string();
        // Virtual terminals, pseudo-terminals and the console have no driver of their own.
        if (!fs::exists(entry.path() / "device" / "driver", error))
            continue;
        if (isLegacyUart(name) && hasNoUart(entry.path()))
            continue;
        ports.push_back(SerialPort{name, "/dev/" + name});
    }
    std::sort(ports.begin(), ports.end(), portNameOrder);
    return ports;
}

std::vector<SerialPort> serialPorts() {
    return serialPortsIn("/sys/class/tty");
}

std::vector<std::string> liveEmulatorLinks(const std::string& folder) {
    std::vector<std::string> links;
    if (!privateFolderProblem(folder).empty())
        return links;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error)) {
        struct stat target {};
        if (entry.is_symlink(error) && ::stat(entry.path().c_str(), &target) == 0 &&
            S_ISCHR(target.st_mode) && isLockHeld(emulatorLockPath(entry.path().string())))
            links.push_back(entry.path().string());
    }
    std::sort(links.begin(), links.end());
    return links;
}

}  // namespace kem::platform
