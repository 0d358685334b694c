// Alternative frequencies (AF): the three AF fields' colour, sort, the codes sent to the
// encoder and the values kept in the settings. An AF value is the frequency in tenths of a
// megahertz (87.6 MHz is 876); a field's value text is empty when it holds no frequency.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "byte_protocol.h"

namespace kem::panels {

inline constexpr std::int32_t kAfMinValue = protocol::kAfMinTenthsMhz;  // 87.6 MHz
inline constexpr std::int32_t kAfMaxValue = protocol::kAfMaxTenthsMhz;  // 107.9 MHz
using protocol::kAfCodeOffset;
// "No AF exists" fills the slots the encoder is sent no frequency in.
inline constexpr std::uint8_t kAfNoFrequencyCode = protocol::kNoAfCode;
// The settings keep an empty field as 224, which no valid AF value can be. A setting, not a
// code on the wire: the number matches the code only by history.
inline constexpr std::int32_t kAfEmptySetting = 224;
inline constexpr std::size_t kAfFieldCount = protocol::kAfSlots;

// AF1, AF2, AF3 in that order.
using AfTexts = std::array<std::u32string, kAfFieldCount>;

[[nodiscard]] constexpr bool isValidAfValue(std::int32_t value) {
    return value >= kAfMinValue && value <= kAfMaxValue;
}

// Whether the field is painted red: its value read as a whole number, no number counting as 0
// (so an empty field is red too), lies outside 876 to 1079.
[[nodiscard]] bool isAfOutOfRange(std::u32string_view valueText);

// The order the fields are rewritten in when the focus leaves the AF group: each value read as
// a whole number with no number as 0, 0 sorted as 2000 so that empty fields go last, two bubble
// passes that swap only a strictly greater left value (equal values keep their order), then
// 2000 written back as empty text and every other number as its decimal digits.
[[nodiscard]] AfTexts sortAfTexts(const AfTexts& valueTexts);

// An AF field's value read once: empty, a whole number, or a text that is no number (which
// only a settings file can put into a field) and raises ConversionError where it is used.
struct AfField {
    bool empty = true;
    std::optional<std::int32_t> number;
    std::string utf8Text;  // for the error message

    // The number, or ConversionError naming the text.
    [[nodiscard]] std::int32_t numberOrThrow() const;
    bool operator==(const AfField&) const = default;
};
using AfFields = std::array<AfField, kAfFieldCount>;

[[nodiscard]] AfField readAfField(std::u32string_view valueText);
[[nodiscard]] AfFields readAfFields(const AfTexts& valueTexts);

struct AfCodes {
    std::uint8_t count = 0;
    std::array<std::uint8_t, kAfFieldCount> codes{kAfNoFrequencyCode, kAfNoFrequencyCode,
                                                  kAfNoFrequencyCode};

    bool operator==(const AfCodes&) const = default;
};

// The AF list sent to the encoder: the fields are taken in order up to the first empty one,
// each read strictly (throws ConversionError for a value that isn't a whole number). A value
// outside 876 to 1079, which only a settings file can put into a field, is left out rather than
// sent as the low 8 bits of its code: that byte would be another, valid-looking frequency
// (500 would go on air as 101.2 MHz). The valid values fill the codes from the first.
[[nodiscard]] AfCodes afCodesForSending(const AfFields& fields);
[[nodiscard]] AfCodes afCodesForSending(const AfTexts& valueTexts);

// The number stored for a field: 224 for an empty value, else the value read strictly (throws
// ConversionError).
[[nodiscard]] std::int32_t afSetting(const AfField& field);
[[nodiscard]] std::int32_t afSettingFromValue(std::u32string_view valueText);
// The text written into a field from a stored number: empty for 224, else its decimal digits.
[[nodiscard]] std::u32string afValueFromSetting(std::int32_t setting);

}  // namespace kem::panels
