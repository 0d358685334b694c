// A masked input field on screen: a line edit whose every edit goes through kem::fields::
// MaskedField, which owns the positions, the caret and the selection; the widget shows the field's
// display after each edit. Caret moves and selecting with keys or the mouse stay Qt's, since they
// change no text, and are handed to the field before each edit.
//
// Leaving the field and pressing Enter in it are the focus rules' business (focus_rules.h), which
// ask checkRequired().
#pragma once

#include <QLineEdit>
#include <QString>

#include "masked_field.h"

class QContextMenuEvent;
class QFocusEvent;
class QInputMethodEvent;
class QKeyEvent;
class QMouseEvent;

namespace kem::widgets {

class MaskEdit : public QLineEdit {
    Q_OBJECT

public:
    explicit MaskEdit(const fields::FieldSetup& setup, QWidget* parent = nullptr);

    // The program sets the value (the field's write rule). Emits displayChanged() and returns true
    // exactly when the display changed.
    bool write(const QString& value);
    // The field's value as the other parts of the program read it.
    [[nodiscard]] QString value() const;
    // displayText() is the row of positions as shown, fill characters included.

    // The user changed the display since the program last wrote it (or since Esc).
    [[nodiscard]] bool isEdited() const { return field_.modified(); }

    // The check of required positions run before the focus leaves the field and on Enter. Returns
    // whether the field may be left; when not, the caret is on the first offending position.
    [[nodiscard]] bool checkRequired();

    [[nodiscard]] const fields::MaskedField& field() const { return field_; }

    // The clipboard, through the field's rules. They hide QLineEdit's, which would bypass them.
    void cut();
    void copy() const;
    void paste();

    // QLineEdit's own writes bypass the field's rules: write() is the program's way in.
    void setText(const QString&) = delete;
    void clear() = delete;

Q_SIGNALS:
    // Every change of the display, typed or written: the field's change handler runs on it.
    void displayChanged();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void typeText(const QString& text);
    void refuse();
    // Hands Qt's caret and selection to the field, before an edit or a check.
    void takeSelection();
    // Shows the field's display, caret and selection.
    void showField();
    void finishEdit(bool changed);

    fields::MaskedField field_;
    // The window's focus is in this field, even while another window is active. Only a focus
    // arrival that ends a time outside the field enters it again.
    bool entered_ = false;
};

}  // namespace kem::widgets
