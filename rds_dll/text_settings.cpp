/*
 * Turns the hand-written values of the [Text] section into the two settings structs. Both readers
 * start from a default-constructed result and overwrite only what a key supplies. They differ on
 * bad values: an unknown scheme name is skipped, while an unknown ERT value fails the whole read.
 */
#include "text_settings.h"

#include <algorithm>
#include <array>

#include "codepage.h"
#include "letter_case.h"
#include "line_settings.h"
#include "settings_store.h"
#include "spaces.h"
#include "utf8_texts.h"

namespace kem::rds {
namespace {

struct SchemeName {
    std::string_view name;
    Scheme scheme;
};
constexpr std::array kSchemeNames{SchemeName{"passport", Scheme::Passport},
                                  SchemeName{"station", Scheme::Station},
                                  SchemeName{"lookalike", Scheme::LookAlike}};

// Nullopt leaves the caller's default alone. With `psField` false, "lookalike" is found in the
// table yet still rejected, since only the station's name may take it.
std::optional<Scheme> schemeNamed(const std::optional<std::string>& value, bool psField) {
    if (!value)
        return std::nullopt;
    const std::string_view name = text::withoutEndSpaces(*value);
    const auto found = std::ranges::find_if(
        kSchemeNames, [&](const SchemeName& s) { return text::equalAsciiNoCase(s.name, name); });
    if (found == kSchemeNames.end() || (found->scheme == Scheme::LookAlike && !psField))
        return std::nullopt;
    return found->scheme;
}

}  // namespace

TextSettings TextSettings::fromSettings(const SettingsStore& settings) {
    TextSettings result;
    if (const auto scheme =
            schemeNamed(handWrittenValue(settings, kTextSection, "RadioTextScheme"), false))
        result.radioText.scheme = *scheme;
    if (const auto scheme = schemeNamed(handWrittenValue(settings, kTextSection, "PsScheme"), true))
        result.ps.scheme = *scheme;
    // A value other than 1, such as "yes", gives false rather than being skipped.
    if (const auto six = handWrittenValue(settings, kTextSection, "PsSixForBe"))
        result.ps.sixForBe = text::withoutEndSpaces(*six) == "1";
    return result;
}

std::optional<Utf8TextSettings> Utf8TextSettings::fromSettings(const SettingsStore& settings) {
    Utf8TextSettings result;
    if (const auto ert = handWrittenValue(settings, kTextSection, "ERT")) {
        const std::string value(text::withoutEndSpaces(*ert));
        // "yes" or "01" returns here, before LongPS is read, so the caller gets no long name
        // either.
        if (value == "1")
            result.ert = true;
        else if (!value.empty() && value != "0")
            return std::nullopt;
    }
    if (const auto name = settings.readRaw(kTextSection, "LongPS")) {
        const std::string value(text::withoutEndSpaces(*name));
        // Converted before the cut, because the limit counts UTF-8 bytes: "Радио Маяк" is 10
        // characters but 19 bytes.
        const std::string utf8 = codepage::isUtf8(value) ? value : codepage::fromAnsi(value);
        result.longPs = protocol::utf8ForAir(utf8, protocol::kLongPsBytes);
    }
    return result;
}

}  // namespace kem::rds
