// The serial ports a user may pick: the machine's own, and the encoder emulators' links.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace kem::platform {

struct SerialPort {
    // What the user picks and the settings file keeps: "ttyUSB0".
    std::string name;
    // The device that opening the port opens: "/dev/ttyUSB0".
    std::string device;
};

// Name order with the numbers at the end by value: ttyS2 before ttyS10, COM2 before COM10.
[[nodiscard]] bool portNameOrder(const SerialPort& a, const SerialPort& b);

// The machine's serial ports that a driver serves, in name order (ttyS2 before ttyS10).
[[nodiscard]] std::vector<SerialPort> serialPorts();

// The same, read from `ttyClass`, a folder laid out as Linux's /sys/class/tty: one entry per
// terminal NAME, with NAME/device/driver when a driver serves it and NAME/type for a UART's
// kind (0: none at that address).
[[nodiscard]] std::vector<SerialPort> serialPortsIn(const std::filesystem::path& ttyClass);

// The links that running emulators keep in `folder` to their pseudo-terminals, as paths in
// name order. A killed emulator leaves its link behind, pointing at a pseudo-terminal number that
// another program may have by now: only a link whose lock (paths.h, emulatorLockPath) is held is
// listed, and none from a folder that is not private to the user (files.h).
[[nodiscard]] std::vector<std::string> liveEmulatorLinks(const std::string& folder);

}  // namespace kem::platform
