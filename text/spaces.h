// The spaces at the ends of a text, which encoders and fixed-width fields pad with.
#pragma once

#include <string_view>

namespace kem::text {

// `text` without the spaces at both ends.
[[nodiscard]] std::string_view withoutEndSpaces(std::string_view text);
// `text` without the spaces at its end.
[[nodiscard]] std::string_view withoutTrailingSpaces(std::string_view text);

}  // namespace kem::text
