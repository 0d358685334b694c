#include "numbers.h"

#include <limits>

namespace kem::text {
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

std::optional<std::int32_t> readWholeNumber(std::string_view text) {
    return parseWholeNumber(text);
}

std::optional<std::int32_t> readWholeNumber(std::u32string_view text) {
    return parseWholeNumber(text);
}

std::string fourHexDigits(std::uint16_t value) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text(4, '0');
    for (int i = 3; i >= 0; --i, value = static_cast<std::uint16_t>(value >> 4))
        text[static_cast<std::size_t>(i)] = kDigits[value & 0xF];
    return text;
}

}  // namespace kem::text
