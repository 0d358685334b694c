#include "whole_number.h"

#include "codepage.h"

#include <limits>

namespace kem {
namespace {

template <typename Char>
std::optional<std::int32_t> parseWholeNumber(std::basic_string_view<Char> text) {
    std::size_t i = 0;
    while (i < text.size() && text[i] == Char{' '})
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == Char{'+'} || text[i] == Char{'-'})) {
        negative = text[i] == Char{'-'};
        ++i;
    }
    if (i == text.size())
        return std::nullopt;
    // Accumulated as a magnitude so that the most negative value, whose magnitude is one more
    // than the largest positive one, reads too.
    const std::int64_t limit =
        negative ? -static_cast<std::int64_t>(std::numeric_limits<std::int32_t>::min())
                 : std::numeric_limits<std::int32_t>::max();
    std::int64_t magnitude = 0;
    for (; i < text.size(); ++i) {
        const Char c = text[i];
        if (c < Char{'0'} || c > Char{'9'})
            return std::nullopt;
        magnitude = magnitude * 10 + static_cast<std::int64_t>(c - Char{'0'});
        if (magnitude > limit)
            return std::nullopt;
    }
    return static_cast<std::int32_t>(negative ? -magnitude : magnitude);
}

}  // namespace

ConversionError::ConversionError(std::string_view text)
    : std::runtime_error(conversionErrorMessage(text)) {}

std::string conversionErrorMessage(std::string_view text) {
    std::string message = "''";
    message += text;
    message += "'' is not a valid integer value";
    return message;
}

std::optional<std::int32_t> readWholeNumber(std::string_view text) {
    return parseWholeNumber(text);
}

std::optional<std::int32_t> readWholeNumber(std::u32string_view text) {
    return parseWholeNumber(text);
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
    return {digits.begin(), digits.end()};
}

}  // namespace kem
