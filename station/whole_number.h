// Whole-number reading and number to text: how every numeric field of the window is read and
// written, and the conversion error raised when a value must be a number and isn't.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "numbers.h"

namespace kem {

// Raised where a value has to read as a whole number and doesn't; what() is the text that the
// window's error box shows.
class ConversionError : public std::runtime_error {
public:
    // `text` is the offending value, UTF-8.
    explicit ConversionError(std::string_view text);
};

// "''<text>'' is not a valid integer value".
[[nodiscard]] std::string conversionErrorMessage(std::string_view text);

// The one whole-number reading, shared with the encoder library.
using text::readWholeNumber;

[[nodiscard]] std::int32_t readWholeNumberOr(std::string_view text, std::int32_t fallback);
[[nodiscard]] std::int32_t readWholeNumberOr(std::u32string_view text, std::int32_t fallback);

// Strict reading: throws ConversionError for no number.
[[nodiscard]] std::int32_t readWholeNumberOrThrow(std::string_view text);
[[nodiscard]] std::int32_t readWholeNumberOrThrow(std::u32string_view text);

// Plain signed decimal: no leading zeros, spaces or digit grouping.
[[nodiscard]] std::string numberToText(std::int32_t value);
[[nodiscard]] std::u32string numberToU32Text(std::int32_t value);

}  // namespace kem
