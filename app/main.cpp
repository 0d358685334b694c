// KEM_RDS: sets up an RDS encoder on a serial port.
#include <exception>

#include <QApplication>

#include "dialogs.h"
#include "encoder_library.h"
#include "mainform.h"
#include "window_font.h"

namespace {

// Handlers run inside TMainForm::dispatch, which shows their errors; this is the last
// guard for anything raised elsewhere in an event, so that the program goes on with the
// next event.
class KemApplication final : public QApplication {
public:
    KemApplication(int& argc, char** argv) : QApplication(argc, argv) {}

    bool notify(QObject* receiver, QEvent* event) override {
        try {
            return QApplication::notify(receiver, event);
        } catch (const std::exception& error) {
            dialogs.showError(QString::fromUtf8(error.what()));
        } catch (...) {
            dialogs.showError(QString());
        }
        return false;
    }

    kem::app::MessageBoxDialogs dialogs;
};

}  // namespace

int main(int argc, char** argv) {
    KemApplication app(argc, argv);
    try {
        kem::app::registerWindowFonts();
        QApplication::setFont(kem::app::windowFont());
        const auto library = kem::encoder::linkedRdsDll();
        kem::app::TMainForm MainForm(*library, app.dialogs);
        MainForm.show();
        QApplication::exec();
    } catch (const std::exception& error) {
        app.dialogs.showError(QString::fromUtf8(error.what()));
    } catch (...) {
        app.dialogs.showError(QString());
    }
    return 0;
}
