#include "mask_edit.h"

#include <array>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFocusEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMenu>
#include <QMouseEvent>

#include "code_points.h"
#include "fonts.h"
#include "typing.h"

namespace kem::widgets {
namespace {

// Keys that only move the caret or the selection: Qt's line edit handles them as it always does.
constexpr std::array kCaretKeys{
    QKeySequence::MoveToNextChar,
    QKeySequence::MoveToPreviousChar,
    QKeySequence::MoveToNextWord,
    QKeySequence::MoveToPreviousWord,
    QKeySequence::MoveToStartOfLine,
    QKeySequence::MoveToEndOfLine,
    QKeySequence::MoveToStartOfBlock,
    QKeySequence::MoveToEndOfBlock,
    QKeySequence::MoveToStartOfDocument,
    QKeySequence::MoveToEndOfDocument,
    QKeySequence::SelectNextChar,
    QKeySequence::SelectPreviousChar,
    QKeySequence::SelectNextWord,
    QKeySequence::SelectPreviousWord,
    QKeySequence::SelectStartOfLine,
    QKeySequence::SelectEndOfLine,
    QKeySequence::SelectStartOfBlock,
    QKeySequence::SelectEndOfBlock,
    QKeySequence::SelectStartOfDocument,
    QKeySequence::SelectEndOfDocument,
    QKeySequence::SelectAll,
    QKeySequence::Deselect,
};

bool movesCaretOnly(QKeyEvent* event) {
    for (const QKeySequence::StandardKey key : kCaretKeys) {
        if (event->matches(key))
            return true;
    }
    return false;
}

}  // namespace

MaskEdit::MaskEdit(const fields::FieldSetup& setup, QWidget* parent)
    : QLineEdit(parent), field_(setup) {
    setFont(monospaceFont(kFieldFontPixels));
    setAlignment(Qt::AlignCenter);
    // Dropped text would be inserted by Qt, past the field's rules.
    setAcceptDrops(false);
    showField();
}

bool MaskEdit::write(const QString& value) {
    if (!field_.write(toCodePoints(value)))
        return false;
    showField();
    Q_EMIT displayChanged();
    return true;
}

QString MaskEdit::value() const {
    return fromCodePoints(field_.read());
}

bool MaskEdit::checkRequired() {
    takeSelection();
    const bool mayLeave = !field_.checkRequired().has_value();
    showField();
    return mayLeave;
}

void MaskEdit::cut() {
    takeSelection();
    const fields::CutResult result = field_.cut();
    if (!result.text.empty())
        QApplication::clipboard()->setText(fromCodePoints(result.text));
    finishEdit(result.changed);
}

void MaskEdit::copy() const {
    if (!hasSelectedText())
        return;
    QApplication::clipboard()->setText(selectedText());
}

void MaskEdit::paste() {
    takeSelection();
    finishEdit(field_.paste(toCodePoints(QApplication::clipboard()->text())));
}

void MaskEdit::keyPressEvent(QKeyEvent* event) {
    event->accept();
    if (event->matches(QKeySequence::Cut)) {
        cut();
    } else if (event->matches(QKeySequence::Copy)) {
        copy();
    } else if (event->matches(QKeySequence::Paste)) {
        paste();
    } else if (movesCaretOnly(event)) {
        QLineEdit::keyPressEvent(event);
    } else if (typesText(*event)) {
        typeText(event->text());
    } else if (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) {
        // Undo, redo and deleting whole words have no counterpart in the field's rules; other
        // combinations may be the window's shortcuts.
        event->ignore();
    } else if (event->key() == Qt::Key_Backspace) {
        takeSelection();
        finishEdit(field_.backspace());
    } else if (event->key() == Qt::Key_Delete) {
        takeSelection();
        finishEdit(field_.del());
    } else if (event->key() == Qt::Key_Escape && field_.modified()) {
        finishEdit(field_.escape());
    } else {
        // Enter, and Esc in an unchanged field, go on to the window.
        event->ignore();
    }
}

void MaskEdit::inputMethodEvent(QInputMethodEvent* event) {
    // Composed characters are typed like keys; the preedit text is not shown, since showing it
    // would shift the fixed positions.
    if (!event->commitString().isEmpty())
        typeText(event->commitString());
    event->accept();
}

void MaskEdit::typeText(const QString& text) {
    takeSelection();
    bool changed = false;
    bool refused = false;
    for (const char32_t c : toCodePoints(text)) {
        const fields::TypeResult result = field_.typeChar(c);
        changed = changed || result.changed;
        refused = refused || !result.accepted;
    }
    finishEdit(changed);
    if (refused)
        refuse();
}

void MaskEdit::refuse() {
    QApplication::beep();
    Q_EMIT inputRejected();
}

void MaskEdit::focusInEvent(QFocusEvent* event) {
    // Before Qt's handling, which selects all on some reasons.
    takeSelection();
    QLineEdit::focusInEvent(event);
    if (entered_) {
        // Back from another window, a message box or a menu: the same visit goes on.
        showField();
        return;
    }
    entered_ = true;
    if (event->reason() == Qt::MouseFocusReason) {
        // The press that follows puts the caret where the user clicked.
        field_.enter(fields::EntryBy::kOther);
        return;
    }
    field_.enter(fields::EntryBy::kKeyboard);
    showField();
}

void MaskEdit::focusOutEvent(QFocusEvent* event) {
    if (event->reason() != Qt::ActiveWindowFocusReason && event->reason() != Qt::PopupFocusReason)
        entered_ = false;
    QLineEdit::focusOutEvent(event);
}

void MaskEdit::mousePressEvent(QMouseEvent* event) {
    QLineEdit::mousePressEvent(event);
    // A plain click places the caret by the field's rule; a Shift-click selects as Qt does.
    if (event->button() != Qt::LeftButton || hasSelectedText())
        return;
    takeSelection();
    field_.click(field_.caret());
    showField();
}

void MaskEdit::mouseReleaseEvent(QMouseEvent* event) {
    // Qt pastes the X11 selection on a middle click, past the field's rules; the field has no
    // such paste.
    if (event->button() == Qt::MiddleButton) {
        event->accept();
        return;
    }
    QLineEdit::mouseReleaseEvent(event);
}

void MaskEdit::contextMenuEvent(QContextMenuEvent* event) {
    // Qt's own menu calls QLineEdit's editing slots directly; this one goes through the field.
    // The captions are Qt's own, so they follow Qt's translation as the standard menu does.
    takeSelection();
    const bool selected = field_.selectionLength() > 0;
    QMenu menu(this);
    QAction* cutAction = menu.addAction(QLineEdit::tr("Cu&t"));
    cutAction->setEnabled(selected);
    connect(cutAction, &QAction::triggered, this, [this] { cut(); });
    QAction* copyAction = menu.addAction(QLineEdit::tr("&Copy"));
    copyAction->setEnabled(selected);
    connect(copyAction, &QAction::triggered, this, [this] { copy(); });
    QAction* pasteAction = menu.addAction(QLineEdit::tr("&Paste"));
    pasteAction->setEnabled(!QApplication::clipboard()->text().isEmpty());
    connect(pasteAction, &QAction::triggered, this, [this] { paste(); });
    QAction* deleteAction = menu.addAction(QLineEdit::tr("Delete"));
    deleteAction->setEnabled(selected);
    connect(deleteAction, &QAction::triggered, this, [this] {
        takeSelection();
        finishEdit(field_.del());
    });
    menu.addSeparator();
    QAction* selectAllAction = menu.addAction(QLineEdit::tr("Select All"));
    connect(selectAllAction, &QAction::triggered, this, [this] {
        field_.selectAll();
        showField();
    });
    menu.exec(event->globalPos());
}

void MaskEdit::takeSelection() {
    const QString shown = displayText();
    if (hasSelectedText()) {
        const std::size_t start = codePointIndex(shown, selectionStart());
        const std::size_t end = codePointIndex(shown, selectionEnd());
        field_.select(start, end - start);
    } else {
        field_.setCaret(codePointIndex(shown, cursorPosition()));
    }
}

void MaskEdit::showField() {
    const QString shown = fromCodePoints(field_.displayText());
    if (displayText() != shown)
        QLineEdit::setText(shown);
    if (field_.selectionLength() > 0) {
        const int start = utf16Position(shown, field_.selectionStart());
        const int end = utf16Position(shown, field_.selectionStart() + field_.selectionLength());
        setSelection(start, end - start);
    } else {
        setCursorPosition(utf16Position(shown, field_.caret()));
    }
}

void MaskEdit::finishEdit(bool changed) {
    showField();
    if (changed)
        Q_EMIT displayChanged();
}

}  // namespace kem::widgets
