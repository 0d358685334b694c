// The spaces at the ends of a text, which encoders and fixed-width fields pad with.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace kem::text {

// `text` without the spaces at both ends.
[[nodiscard]] std::string_view withoutEndSpaces(std::string_view text);
// `text` without the spaces at its end.
[[nodiscard]] std::string_view withoutTrailingSpaces(std::string_view text);

// `text` without the characters `leftOut` picks (a music note that can't go on air): the
// spaces around each close up to one, and none stays at the text's start or end ("♪ Хит ♪ дня
// ♪" is "Хит дня"). `leftOut` may be asked more than once about a character.
[[nodiscard]] std::u32string withoutCharacters(std::u32string_view text,
                                               const std::function<bool(char32_t)>& leftOut);

}  // namespace kem::text
