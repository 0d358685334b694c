#include "fonts.h"

#include <QStringList>

namespace kem::widgets {

QFont monospaceFont(int pixelSize, bool bold) {
    QFont font;
    font.setFamilies({QStringLiteral("Consolas"), QStringLiteral("DejaVu Sans Mono"),
                      QStringLiteral("Noto Sans Mono")});
    font.setStyleHint(QFont::TypeWriter);
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    return font;
}

}  // namespace kem::widgets
