// The off-air input the window's monitor decodes (kem-rds-ctl monitor's INPUT), when the
// settings file names one: `Input=` in its `[Monitor]` section. The library never reads it: the
// window reads the file itself, so that without the section it calls nothing more of the library.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kem::encoder {

// `Input=` of `[Monitor]` in the settings file's text, quoted or not; none when absent or empty.
[[nodiscard]] std::optional<std::string> offAirInput(std::string_view settingsText);

// The same read from the file at `path`; none when it can't be read.
[[nodiscard]] std::optional<std::string> offAirInputOfFile(const std::string& path);

}  // namespace kem::encoder
