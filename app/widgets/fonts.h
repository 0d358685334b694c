// The window's monospace font. The window is laid out for Consolas; where it is not installed the
// nearest monospace font that covers Cyrillic stands in, so the fields keep one width per position.
#pragma once

#include <QFont>

namespace kem::widgets {

// The masked fields use it at 12 px; the output line and the on-air box in bold.
inline constexpr int kFieldFontPixels = 12;

[[nodiscard]] QFont monospaceFont(int pixelSize, bool bold = false);

}  // namespace kem::widgets
