// UTF-8 encoding of field text, for the code-page conversions and error messages, which take
// UTF-8. Internal to the panel rules.
#pragma once

#include <string>
#include <string_view>

namespace kem::panels::detail {

// Code points that UTF-8 cannot carry (surrogates, above U+10FFFF) become U+FFFD.
[[nodiscard]] std::string toUtf8(std::u32string_view text);

}  // namespace kem::panels::detail
