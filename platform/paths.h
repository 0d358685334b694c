// Where KEM_RDS keeps its files on this machine.
#pragma once

#include <string>
#include <vector>

namespace kem::platform {

// The settings file: $RDS_DLL_INI when set and not empty, else
// $XDG_CONFIG_HOME/kem_rds/rds_dll.ini (XDG_CONFIG_HOME defaults to ~/.config).
[[nodiscard]] std::string settingsFilePath();

// The system-wide default settings files, the first existing one of which the encoder library
// reads while the user has no settings file of their own; the user's first save writes
// settingsFilePath(), never one of these. Each $XDG_CONFIG_DIRS folder (colon-separated,
// /etc/xdg when unset or empty; relative folders are ignored) + "/kem_rds/rds_dll.ini", in
// that order. On Windows, %ProgramData%\kem_rds\rds_dll.ini. None when RDS_DLL_INI names the
// settings file: that file is used alone.
[[nodiscard]] std::vector<std::string> defaultSettingsFilePaths();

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
