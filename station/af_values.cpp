#include "af_values.h"

#include <utility>

#include "codepage.h"
#include "whole_number.h"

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

std::int32_t AfField::numberOrThrow() const {
    if (!number)
        throw ConversionError(utf8Text);
    return *number;
}

AfField readAfField(std::u32string_view valueText) {
    return AfField{valueText.empty(), readWholeNumber(valueText),
                   codepage::unicodeToUtf8(valueText)};
}

AfFields readAfFields(const AfTexts& valueTexts) {
    AfFields fields;
    for (std::size_t i = 0; i < kAfFieldCount; ++i)
        fields[i] = readAfField(valueTexts[i]);
    return fields;
}

AfCodes afCodesForSending(const AfFields& fields) {
    AfCodes result;
    for (const AfField& field : fields) {
        if (field.empty)
            break;
        const std::int32_t value = field.numberOrThrow();
        if (!isValidAfValue(value))
            continue;
        result.codes[result.count] = static_cast<std::uint8_t>(value - kAfCodeOffset);
        ++result.count;
    }
    return result;
}

AfCodes afCodesForSending(const AfTexts& valueTexts) {
    return afCodesForSending(readAfFields(valueTexts));
}

std::int32_t afSetting(const AfField& field) {
    return field.empty ? kAfEmptySetting : field.numberOrThrow();
}

std::int32_t afSettingFromValue(std::u32string_view valueText) {
    return afSetting(readAfField(valueText));
}

std::u32string afValueFromSetting(std::int32_t setting) {
    if (setting == kAfEmptySetting)
        return {};
    return numberToU32Text(setting);
}

}  // namespace kem::panels
