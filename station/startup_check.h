// What the window and the command line check before they load the settings: an encoder library
// recent enough, and a settings file to load. Each failure has its message for the operator.
#pragma once

#include <string_view>

namespace kem::encoder {

class EncoderLibrary;

inline constexpr std::string_view kUpdateLibraryMessage = "Обновите DLL!";
inline constexpr std::string_view kNoSettingsFileMessage = "Не найден файл инициализации!";

struct StartupCheck {
    bool libraryOutdated = false;  // VerVerif below kMinimumLibraryVersion
    bool settingsMissing = false;  // RDSIniFile gave 0

    [[nodiscard]] bool passed() const { return !libraryOutdated && !settingsMissing; }
};

// Asks the library for its version, then for the settings file, in that order, always both.
[[nodiscard]] StartupCheck checkStartup(EncoderLibrary& library);

}  // namespace kem::encoder
