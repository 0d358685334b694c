// The window's font: Tahoma 11 px (the masked fields' monospace font is the widgets').
#pragma once

#include <QFont>

namespace kem::app {

// Makes Tahoma available when the system lacks it, from the metric-compatible copy that
// Debian's fonts-wine ships outside the font path.
void registerWindowFonts();

[[nodiscard]] QFont windowFont();
}  // namespace kem::app
