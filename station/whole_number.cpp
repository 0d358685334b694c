/*
 * Wraps the shared readWholeNumber in two policies: a missing result becomes the caller's
 * fallback, or it becomes a ConversionError carrying the offending text. The UTF-32 overloads
 * convert to UTF-8 only when they throw, since the message is built from bytes. Both
 * number-to-text forms share one formatting.
 */
#include "whole_number.h"

#include "codepage.h"

namespace kem {
ConversionError::ConversionError(std::string_view text)
    : std::runtime_error(conversionErrorMessage(text)) {}

std::string conversionErrorMessage(std::string_view text) {
    // Each side gets two apostrophes, not one double quote: abc gives ''abc'' is not a valid
    // integer value.
    std::string message = "''";
    message += text;
    message += "'' is not a valid integer value";
    return message;
}

std::int32_t readWholeNumberOr(std::string_view text, std::int32_t fallback) {
    return readWholeNumber(text).value_or(fallback);
}

std::int32_t readWholeNumberOr(std::u32string_view text, std::int32_t fallback) {
    return readWholeNumber(text).value_or(fallback);
}

std::int32_t readWholeNumberOrThrow(std::string_view text) {
    const std::optional<std::int32_t> number = readWholeNumber(text);
    if (!number)
        throw ConversionError(text);
    return *number;
}

std::int32_t readWholeNumberOrThrow(std::u32string_view text) {
    const std::optional<std::int32_t> number = readWholeNumber(text);
    if (!number)
        throw ConversionError(codepage::unicodeToUtf8(text));
    return *number;
}

std::string numberToText(std::int32_t value) {
    return std::to_string(value);
}

std::u32string numberToU32Text(std::int32_t value) {
    const std::string digits = numberToText(value);
    // Widening char by char is enough because the digits and the minus sign are ASCII.
    return {digits.begin(), digits.end()};
}

}  // namespace kem
