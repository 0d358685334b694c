// Two configurations of the whole window that differ in every value the window saves but the
// port, so that each of those saved keys tells which of the two wrote it.
#pragma once

#include <array>

namespace kem::app {
class TMainForm;
}

namespace kem::test {

struct WindowConfiguration {
    const char* port;
    const char* ps;
    const char* pi;
    std::array<const char*, 8> fragments;
    // TP, TA, MS, stereo, artificial head, compressed, no static PTY.
    std::array<bool, 7> flags;
    int programmeType;
    std::array<const char*, 3> af;
    const char* switchTime;
    const char* symbolCount;  // ignored in word mode, which writes its own
    bool wordMode;
    bool automaticClock;
    bool outputMonitor;
};

// No port: a press shows the port error at once and goes on to save. (A port that names no
// device would do the same, but the serial port's lock file, which a killed program leaves
// behind in the system's lock folder, would be named after it.)
inline constexpr WindowConfiguration kConfigurationA{
    "",
    "FAULT  A",
    "A0A1",
    {"ALPHA ON", " AIR ALP", "HA", "", "", "", "", ""},
    {true, false, true, false, true, false, true},
    3,
    {"876", "980", "1015"},
    "3",
    "",
    true,
    true,
    false};

inline constexpr WindowConfiguration kConfigurationB{
    "",
    "FAULT  B",
    "B0B1",
    {"BRAVO TW", "O THREE ", "FOUR FIV", "E SIX SE", "VEN", "", "", ""},
    {false, true, false, true, false, true, false},
    12,
    {"1079", "900", ""},
    "12",
    "3",
    false,
    false,
    true};

// Writes the configuration into the window's controls as the program does, without saving.
void fillWindow(app::TMainForm& form, const WindowConfiguration& configuration);

}  // namespace kem::test
