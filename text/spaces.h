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
// spaces around each close up to one, and none stays where the text starts ("♪ Хит ♪ дня" is
// "Хит дня"). Only the spaces after a character left out go with it, so that a longer text
// never gives a shorter result ("Хит ♪" is "Хит ", as "Хит " is).
[[nodiscard]] std::u32string withoutCharacters(std::u32string_view text,
                                               const std::function<bool(char32_t)>& leftOut);

}  // namespace kem::text
