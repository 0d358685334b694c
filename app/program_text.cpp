#include "program_text.h"

#include <QFileInfo>

#include "codepage.h"

namespace kem::app {

QString programTitle(const QString& programPath) {
    QString name = QFileInfo(programPath).fileName();
    name = name.left(name.indexOf(u'.') < 0 ? name.size() : name.indexOf(u'.'));
    if (name.isEmpty())
        return name;
    return name.left(1) + name.mid(1).toLower();
}

QString errorBoxText(const QString& message) {
    if (!message.isEmpty() && message.back() > QChar(u'.'))
        return message + u'.';
    return message;
}

QString fromLibraryText(const std::string& bytes) {
    return QString::fromStdU32String(codepage::codePageToUnicode(bytes, codepage::ansiCodePage()));
}

std::string toLibraryText(const QString& text) {
    return codepage::unicodeToCodePage(text.toStdU32String(), codepage::ansiCodePage());
}

}  // namespace kem::app
