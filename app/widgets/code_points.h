// A QString counts UTF-16 units, while the field and completion rules count code points, so that a
// character outside the Basic Multilingual Plane is one position there as it is on the screen.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include <QString>

namespace kem::widgets {

[[nodiscard]] std::u32string toCodePoints(const QString& text);
[[nodiscard]] QString fromCodePoints(std::u32string_view text);

// A position inside a surrogate pair counts as the pair's start; positions past the end clamp.
[[nodiscard]] std::size_t codePointIndex(const QString& text, int utf16Position);
[[nodiscard]] int utf16Position(const QString& text, std::size_t codePointIndex);

}  // namespace kem::widgets
