#include "text_settings.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <optional>
#include <string>
#include <string_view>

#include "line_settings.h"

namespace kem::rds {
namespace {

constexpr std::string_view kTextSection = "Text";

struct SchemeName {
    std::string_view name;
    Scheme scheme;
};
constexpr std::array kSchemeNames{SchemeName{"passport", Scheme::Passport},
                                  SchemeName{"station", Scheme::Station},
                                  SchemeName{"lookalike", Scheme::LookAlike}};

std::string trimmedLower(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    std::string lower(text.substr(first));
    std::ranges::transform(lower, lower.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower;
}

std::optional<Scheme> schemeNamed(const std::optional<std::string>& value, bool psField) {
    if (!value)
        return std::nullopt;
    const std::string name = trimmedLower(*value);
    const auto found =
        std::ranges::find_if(kSchemeNames, [&](const SchemeName& s) { return s.name == name; });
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
    if (const auto six = handWrittenValue(settings, kTextSection, "PsSixForBe"))
        result.ps.sixForBe = trimmedLower(*six) == "1";
    return result;
}

}  // namespace kem::rds
