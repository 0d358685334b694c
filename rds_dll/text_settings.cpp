#include "text_settings.h"

#include "codepage.h"
#include "line_settings.h"
#include "settings_store.h"
#include "spaces.h"
#include "utf8_texts.h"

namespace kem::rds {

std::optional<Utf8TextSettings> Utf8TextSettings::fromSettings(const SettingsStore& settings) {
    Utf8TextSettings result;
    if (const auto ert = handWrittenValue(settings, kTextSection, "ERT")) {
        const std::string value(text::withoutEndSpaces(*ert));
        if (value == "1")
            result.ert = true;
        else if (!value.empty() && value != "0")
            return std::nullopt;
    }
    if (const auto name = settings.readRaw(kTextSection, "LongPS")) {
        const std::string value(text::withoutEndSpaces(*name));
        const std::string utf8 = codepage::isUtf8(value) ? value : codepage::fromAnsi(value);
        result.longPs = protocol::utf8ForAir(utf8, protocol::kLongPsBytes);
    }
    return result;
}

}  // namespace kem::rds
