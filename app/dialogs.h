// The window's two kinds of message box: the program's own plain messages and the
// error box that shows an error raised in a handler.
#pragma once

#include <QString>

namespace kem::app {

class Dialogs {
public:
    virtual ~Dialogs() = default;
    // A plain message: centred on the screen, captioned with the program title, no icon,
    // one OK button. Waits for the user unless the application's end is pending.
    virtual void showMessage(const QString& text) = 0;
    // The error box: as a plain message, with the error icon and the message's full stop
    // (errorBoxText()).
    virtual void showError(const QString& message) = 0;
    // From now on every box closes by itself instead of waiting for the user.
    virtual void setEndPending() = 0;
};

// The real boxes (QMessageBox).
class MessageBoxDialogs final : public Dialogs {
public:
    void showMessage(const QString& text) override;
    void showError(const QString& message) override;
    void setEndPending() override { endPending_ = true; }

private:
    void show(const QString& text, bool error);

    bool endPending_ = false;
};

}  // namespace kem::app
