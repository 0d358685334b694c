// The numbered settings the window keeps in the encoder library's settings file.
#pragma once

#include <array>
#include <cstdint>

namespace kem::settings {

// String settings (ReadStIniFile / SaveStIniFile), texts in the ANSI code page.
enum class StringKey : std::int32_t {
    Port = 1,
    ProgrammeServiceName = 2,
    ProgrammeIdentification = 3,
    OutputText = 4,  // fragments 1 to 8 joined
};

// Number settings (ReadDigIniFile / SaveInIniFile). Key 12 is not used.
enum class NumberKey : std::int32_t {
    TrafficProgramme = 1,
    TrafficAnnouncement = 2,
    Music = 3,
    Stereo = 4,
    ArtificialHead = 5,
    Compressed = 6,
    NoStaticProgrammeType = 7,
    ProgrammeType = 8,  // selected index, -1 when none
    Af1 = 9,            // AF value in 100 kHz, 224 when the field is empty
    Af2 = 10,
    Af3 = 11,
    SwitchTime = 13,
    SymbolCount = 14,
    WordMode = 15,
    AutomaticClock = 16,
    OutputMonitor = 17,
};

inline constexpr std::array<NumberKey, 3> kAfKeys{NumberKey::Af1, NumberKey::Af2, NumberKey::Af3};

[[nodiscard]] constexpr std::int32_t key(StringKey k) {
    return static_cast<std::int32_t>(k);
}
[[nodiscard]] constexpr std::int32_t key(NumberKey k) {
    return static_cast<std::int32_t>(k);
}

// The defaults a load stores when the output text is empty.
inline constexpr const char* kDefaultOutputText = "*MEDVED*";

}  // namespace kem::settings
