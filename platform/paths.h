// Where KEM_RDS keeps its files on this machine.
#pragma once

#include <string>

namespace kem::platform {

// The settings file: $RDS_DLL_INI when set and not empty, else
// $XDG_CONFIG_HOME/kem_rds/rds_dll.ini (XDG_CONFIG_HOME defaults to ~/.config).
[[nodiscard]] std::string settingsFilePath();

// The folder in which encoder emulators put their links by default:
// $XDG_RUNTIME_DIR/kem_rds, or /tmp/kem_rds-<uid> without XDG_RUNTIME_DIR.
[[nodiscard]] std::string emulatorLinkDir();

// The default link of an encoder emulator: emulatorLinkDir() + "/encoder".
[[nodiscard]] std::string defaultEmulatorLink();

}  // namespace kem::platform
