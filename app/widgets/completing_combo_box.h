// An editable drop-down list that completes typed text by kem::panels::typeIntoCombo: the typed
// part keeps the user's case, the added rest of the item is selected, and the item becomes the
// selected one. Qt's completer is not used, since it replaces the typed part with the item's case.
//
// The box's change handler belongs on userChanged(), which only the user's actions emit: a pick
// from the list, an edit of the text, a completion. The program's writes (setEditText,
// setCurrentIndex, clear, adding items) emit nothing of it, and adding items never selects one.
#pragma once

#include <QComboBox>

#include "completion.h"

class QInputMethodEvent;
class QKeyEvent;

namespace kem::widgets {

class CompletingComboBox : public QComboBox {
    Q_OBJECT

public:
    explicit CompletingComboBox(QWidget* parent = nullptr);

Q_SIGNALS:
    void userChanged();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;

private:
    [[nodiscard]] panels::ComboEdit currentEdit() const;
    void showEdit(const panels::ComboEdit& edit);
    void typeText(const QString& text);
    void backspace();
};

// PTYComboBox: the sixteen programme types, the list index being the type's code, and before the
// settings are loaded the text "None" with no item selected.
void fillWithProgrammeTypes(CompletingComboBox& box);

}  // namespace kem::widgets
