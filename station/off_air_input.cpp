/*
 * Takes the monitor's input from the settings text; a file that can't be opened or read ends in
 * the same empty optional as a missing value.
 */
#include "off_air_input.h"

#include "files.h"
#include "ini_file.h"

namespace kem::encoder {

std::optional<std::string> offAirInput(std::string_view settingsText) {
    const std::optional<std::string> raw =
        text::IniDocument(settingsText).value("Monitor", "Input");
    if (!raw)
        return std::nullopt;
    // Unquoted before the emptiness test, so that quotes around nothing count as no input.
    std::string value = text::unquoteValue(*raw);
    if (value.empty())
        return std::nullopt;
    return value;
}

std::optional<std::string> offAirInputOfFile(const std::string& path) {
    const platform::UniqueHandle file = platform::openRegularFile(path);
    if (!file.valid())
        return std::nullopt;
    const std::optional<std::string> text = platform::readToEnd(file);
    return text ? offAirInput(*text) : std::nullopt;
}

}  // namespace kem::encoder
