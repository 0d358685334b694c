#include "line_settings.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <string>

#include "ini_file.h"
#include "numbers.h"
#include "settings_store.h"

namespace kem::rds {
namespace {

using text::quoteValue;
using text::unquoteValue;

char firstLetterUpper(const std::optional<std::string>& text) {
    if (!text || text->empty())
        return '\0';
    const auto first = text->find_first_not_of(' ');
    if (first == std::string::npos)
        return '\0';
    return static_cast<char>(std::toupper(static_cast<unsigned char>((*text)[first])));
}

std::optional<std::string> lineValue(const SettingsStore& settings, std::string_view key) {
    return handWrittenValue(settings, kSerialSection, key);
}

}  // namespace

std::optional<std::string> handWrittenValue(const SettingsStore& settings, std::string_view section,
                                            std::string_view key) {
    std::optional<std::string> value = settings.readRaw(section, key);
    if (!value)
        return value;
    if (const auto comment = value->find_first_of(";#"); comment != std::string::npos)
        value->erase(comment);
    while (!value->empty() && (value->back() == ' ' || value->back() == '\t'))
        value->pop_back();
    return value;
}

LineSettings LineSettings::fromSettings(const SettingsStore& settings) {
    LineSettings line;
    auto number = [&](std::string_view key) -> std::optional<std::int32_t> {
        const auto raw = lineValue(settings, key);
        return raw ? text::readWholeNumber(*raw) : std::nullopt;
    };
    if (const auto baud = number("Baud"); baud && *baud > 0)
        line.baud = *baud;
    if (const auto bits = number("DataBits"); bits && *bits >= 5 && *bits <= 8)
        line.dataBits = *bits;
    if (const auto stop = lineValue(settings, "StopBits")) {
        if (*stop == "2")
            line.stopBits = StopBits::Two;
        if (*stop == "1.5")
            line.stopBits = StopBits::OneAndHalf;
    }
    // Parity and flow control by their first letter: None, Even, Odd, Space, Mark;
    // None, Hardware, Software.
    switch (firstLetterUpper(lineValue(settings, "Parity"))) {
        case 'E':
            line.parity = Parity::Even;
            break;
        case 'O':
            line.parity = Parity::Odd;
            break;
        case 'S':
            line.parity = Parity::Space;
            break;
        case 'M':
            line.parity = Parity::Mark;
            break;
        default:
            break;
    }
    switch (firstLetterUpper(lineValue(settings, "FlowControl"))) {
        case 'H':
            line.flowControl = FlowControl::Hardware;
            break;
        case 'S':
            line.flowControl = FlowControl::Software;
            break;
        default:
            break;
    }
    return line;
}

}  // namespace kem::rds
