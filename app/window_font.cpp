#include "window_font.h"

#include <QFile>
#include <QFontDatabase>

namespace kem::app {

void registerWindowFonts() {
    if (QFontDatabase::hasFamily(QStringLiteral("Tahoma")))
        return;
    // Only the regular face: the window draws no bold Tahoma (the fields' bold is monospace), and
    // each face added costs a scan of its file and a reload of the font database.
    const QString file = QStringLiteral("/usr/share/wine/fonts/tahoma.ttf");
    if (QFile::exists(file))
        QFontDatabase::addApplicationFont(file);
}

QFont windowFont() {
    QFont font;
    font.setFamilies({QStringLiteral("Tahoma"), QStringLiteral("DejaVu Sans")});
    font.setPixelSize(11);
    return font;
}

}  // namespace kem::app
