// Where KEM_RDS keeps its files on this machine.
#pragma once

#include <string>

namespace kem::platform {

// The settings file: $RDS_DLL_INI when set and not empty, else
// $XDG_CONFIG_HOME/kem_rds/rds_dll.ini (XDG_CONFIG_HOME defaults to ~/.config).
[[nodiscard]] std::string settingsFilePath();

// The folder in which encoder emulators put their links by default:
// $XDG_RUNTIME_DIR/kem_rds, or /tmp/kem_rds-<uid> without XDG_RUNTIME_DIR. Another user may
// have made the /tmp one first: it is trusted only when makePrivateFolder() (files.h) accepts it.
[[nodiscard]] std::string emulatorLinkDir();

// The default link of an encoder emulator: emulatorLinkDir() + "/encoder".
[[nodiscard]] std::string defaultEmulatorLink();

// The lock file of the emulator serving `link`: `link` + ".lock". The emulator holds a flock
// on it while it runs, so a link is live only while someone holds that lock; a second
// emulator on the same link finds it taken.
[[nodiscard]] std::string emulatorLockPath(const std::string& link);

}  // namespace kem::platform
