#include "dialogs.h"

#include <QCoreApplication>
#include <QMessageBox>

#include "program_text.h"

namespace kem::app {

void MessageBoxDialogs::showMessage(const QString& text) {
    show(text, false);
}

void MessageBoxDialogs::showError(const QString& message) {
    show(errorBoxText(message), true);
}

void MessageBoxDialogs::show(const QString& text, bool error) {
    // No parent: the box is centred on the screen, not on the window.
    QMessageBox box(error ? QMessageBox::Critical : QMessageBox::NoIcon,
                    programTitle(QCoreApplication::applicationFilePath()), text, QMessageBox::Ok);
    box.setObjectName(error ? QStringLiteral("ErrorBox") : QStringLiteral("MessageBox"));
    if (endPending_) {
        // The application is about to end: the box appears and closes by itself.
        box.show();
        box.close();
        return;
    }
    box.exec();
}

}  // namespace kem::app
