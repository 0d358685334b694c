// The window's fonts: Tahoma 11 px, and Consolas 12 px for the masked fields.
#pragma once

#include <QFont>

namespace kem::app {

// Makes Tahoma available when the system lacks it, from the metric-compatible copy that
// Debian's fonts-wine ships outside the font path.
void registerWindowFonts();

[[nodiscard]] QFont windowFont();
// Consolas, else a monospace font that covers Cyrillic.
[[nodiscard]] QFont monospaceFont(int pixelSize, bool bold = false);

}  // namespace kem::app
