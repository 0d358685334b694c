// The line settings of the encoder's port, from the settings file's [Serial] section.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kem::rds {

class SettingsStore;

struct LineSettings {
    std::int32_t baud = 9600;
    int dataBits = 8;
    char parity = 'N';       // N, E, O, S (space), M (mark)
    int stopBits = 1;        // 1 or 2; 3 stands for 1.5
    char flowControl = 'N';  // N none, H hardware (RTS/CTS), S software (XON/XOFF)

    // The [Serial] section of the settings file; a missing or unusable value keeps its
    // default.
    static LineSettings fromSettings(const SettingsStore& settings);
};

// A value of a section that people edit by hand (such as [Serial]): a comment after it (";"
// or "#") is not part of it, nor is white space at its end. Nothing when the key is absent.
[[nodiscard]] std::optional<std::string> handWrittenValue(const SettingsStore& settings,
                                                          std::string_view section,
                                                          std::string_view key);

}  // namespace kem::rds
