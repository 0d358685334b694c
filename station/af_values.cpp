#include "af_values.h"

#include "whole_number.h"

#include <utility>

namespace kem::panels {
namespace {

// Above every value a field can show, so that an empty field sorts behind the frequencies.
constexpr std::int32_t kEmptySortKey = 2000;
constexpr int kSortPasses = 2;

}  // namespace

bool isAfOutOfRange(std::u32string_view valueText) {
    return !isValidAfValue(readWholeNumberOr(valueText, 0));
}

AfTexts sortAfTexts(const AfTexts& valueTexts) {
    std::array<std::int32_t, kAfFieldCount> keys{};
    for (std::size_t i = 0; i < kAfFieldCount; ++i) {
        keys[i] = readWholeNumberOr(valueTexts[i], 0);
        if (keys[i] == 0)
            keys[i] = kEmptySortKey;
    }
    for (int pass = 0; pass < kSortPasses; ++pass) {
        for (std::size_t i = 0; i + 1 < kAfFieldCount; ++i) {
            if (keys[i] > keys[i + 1])
                std::swap(keys[i], keys[i + 1]);
        }
    }
    AfTexts sorted;
    for (std::size_t i = 0; i < kAfFieldCount; ++i) {
        if (keys[i] != kEmptySortKey)
            sorted[i] = numberToU32Text(keys[i]);
    }
    return sorted;
}

AfCodes afCodesForSending(const AfTexts& valueTexts) {
    AfCodes result;
    for (const std::u32string& text : valueTexts) {
        if (text.empty())
            break;
        const std::int32_t value = readWholeNumberOrThrow(text);
        if (!isValidAfValue(value))
            continue;
        result.codes[result.count] = static_cast<std::uint8_t>(value - kAfCodeOffset);
        ++result.count;
    }
    return result;
}

std::int32_t afSettingFromValue(std::u32string_view valueText) {
    if (valueText.empty())
        return kAfEmptySetting;
    return readWholeNumberOrThrow(valueText);
}

std::u32string afValueFromSetting(std::int32_t setting) {
    if (setting == kAfEmptySetting)
        return {};
    return numberToU32Text(setting);
}

}  // namespace kem::panels
