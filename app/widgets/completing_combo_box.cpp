#include "completing_combo_box.h"

#include <iterator>
#include <string>
#include <vector>

#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QStringList>

#include "code_points.h"
#include "programme_type.h"
#include "typing.h"

namespace kem::widgets {

CompletingComboBox::CompletingComboBox(QWidget* parent) : QComboBox(parent) {
    setEditable(true);
    setCompleter(nullptr);
    setInsertPolicy(QComboBox::NoInsert);
    // With a placeholder Qt no longer selects the first item added to an empty box, which would
    // replace the text. An editable box never shows it.
    setPlaceholderText(QStringLiteral(" "));
    // On Enter, and when the focus leaves after an edit, Qt selects the item that the text equals
    // and reports it as the user's pick; only a completion selects an item here.
    disconnect(lineEdit(), &QLineEdit::editingFinished, this, nullptr);
    // A pick from the list, or Up, Down and the wheel.
    connect(this, &QComboBox::activated, this, &CompletingComboBox::userChanged);
    // Editing keys other than typing and Backspace keep the line edit's own behaviour.
    connect(lineEdit(), &QLineEdit::textEdited, this, &CompletingComboBox::userChanged);
}

void CompletingComboBox::keyPressEvent(QKeyEvent* event) {
    const bool command =
        event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    if (event->key() == Qt::Key_Backspace && !command) {
        backspace();
        event->accept();
    } else if (typesText(*event)) {
        typeText(event->text());
        event->accept();
    } else {
        QComboBox::keyPressEvent(event);
    }
}

void CompletingComboBox::inputMethodEvent(QInputMethodEvent* event) {
    if (!event->commitString().isEmpty())
        typeText(event->commitString());
    event->accept();
}

panels::ComboEdit CompletingComboBox::currentEdit() const {
    const QLineEdit* line = lineEdit();
    const QString text = line->text();
    panels::ComboEdit edit;
    edit.text = toCodePoints(text);
    edit.caret = codePointIndex(text, line->cursorPosition());
    edit.anchor = edit.caret;
    if (line->hasSelectedText()) {
        const std::size_t start = codePointIndex(text, line->selectionStart());
        const std::size_t end = codePointIndex(text, line->selectionEnd());
        edit.anchor = edit.caret == start ? end : start;
    }
    edit.selectedIndex = currentIndex();
    return edit;
}

void CompletingComboBox::showEdit(const panels::ComboEdit& edit) {
    // Selecting an item writes the item's text, even for the item already selected, so the text
    // comes after it.
    if (currentIndex() != edit.selectedIndex)
        setCurrentIndex(edit.selectedIndex);
    const QString text = fromCodePoints(edit.text);
    QLineEdit* line = lineEdit();
    if (line->text() != text)
        line->setText(text);
    const int anchor = utf16Position(text, edit.anchor);
    const int caret = utf16Position(text, edit.caret);
    if (anchor == caret) {
        line->setCursorPosition(caret);
    } else {
        line->setSelection(anchor, caret - anchor);
    }
}

void CompletingComboBox::typeText(const QString& text) {
    std::vector<std::u32string> items;
    items.reserve(static_cast<std::size_t>(count()));
    for (int i = 0; i < count(); ++i)
        items.push_back(toCodePoints(itemText(i)));

    const panels::ComboEdit before = currentEdit();
    panels::ComboEdit after = before;
    for (const char32_t c : toCodePoints(text))
        after = panels::typeIntoCombo(items, after, c);
    showEdit(after);
    if (after.text != before.text || after.selectedIndex != before.selectedIndex)
        Q_EMIT userChanged();
}

void CompletingComboBox::backspace() {
    const panels::ComboEdit before = currentEdit();
    const panels::ComboEdit after = panels::backspaceInCombo(before);
    showEdit(after);
    if (after.text != before.text || after.selectedIndex != before.selectedIndex)
        Q_EMIT userChanged();
}

void fillWithProgrammeTypes(CompletingComboBox& box) {
    box.clear();
    // One insertion of all the rows: the box's model and its list see one change, not one a row.
    QStringList names;
    names.reserve(static_cast<qsizetype>(std::size(panels::kProgrammeTypeNames)));
    for (const std::string_view name : panels::kProgrammeTypeNames)
        names.append(QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())));
    box.addItems(names);
    box.setCurrentIndex(-1);
    box.setEditText(
        QString::fromUtf8(panels::kProgrammeTypeStartText.data(),
                          static_cast<qsizetype>(panels::kProgrammeTypeStartText.size())));
}

}  // namespace kem::widgets
