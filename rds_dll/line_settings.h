// The line settings of the encoder's port, from the settings file's [Serial] section.
#pragma once

#include <cstdint>

namespace kem::rds {

class SettingsStore;

enum class Parity : std::uint8_t { None, Even, Odd, Space, Mark };
enum class StopBits : std::uint8_t { One, OneAndHalf, Two };
// Hardware: RTS/CTS; software: XON/XOFF.
enum class FlowControl : std::uint8_t { None, Hardware, Software };

struct LineSettings {
    std::int32_t baud = 9600;
    int dataBits = 8;
    Parity parity = Parity::None;
    StopBits stopBits = StopBits::One;
    FlowControl flowControl = FlowControl::None;

    // The [Serial] section of the settings file; a missing or unusable value keeps its
    // default.
    static LineSettings fromSettings(const SettingsStore& settings);
};

}  // namespace kem::rds
