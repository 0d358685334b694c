#include "read_marks.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPalette>

#include "mask_edit.h"

namespace kem::app {
namespace {

QString describe(const QVariant& value) {
    if (value.typeId() == QMetaType::Bool)
        return value.toBool() ? QStringLiteral("вкл.") : QStringLiteral("выкл.");
    return QStringLiteral("«%1»").arg(value.toString());
}

}  // namespace

const QColor& ReadMarks::tint() {
    static const QColor amber(255, 226, 140);
    return amber;
}

bool ReadMarks::isMarked(const QWidget* control) {
    return control->palette().color(QPalette::Base) == tint();
}

QVariant ReadMarks::shownValue(const QWidget* control) {
    if (const auto* field = qobject_cast<const widgets::MaskEdit*>(control))
        return field->value();
    if (const auto* edit = qobject_cast<const QLineEdit*>(control))
        return edit->text();
    if (const auto* box = qobject_cast<const QCheckBox*>(control))
        return box->isChecked();
    if (const auto* list = qobject_cast<const QComboBox*>(control))
        return list->currentText();
    return {};
}

void ReadMarks::mark(QWidget* control, const QVariant& before) {
    if (!marks_.contains(control))
        marks_[control] = {{}, control->toolTip(), control->palette().color(QPalette::Base)};
    marks_[control].value = shownValue(control);
    QPalette palette = control->palette();
    palette.setColor(QPalette::Base, tint());
    control->setPalette(palette);
    control->setToolTip(QStringLiteral("Прочитано из кодера; было: %1").arg(describe(before)));
    follow(control);
}

void ReadMarks::clearAll() {
    while (!marks_.empty())
        unmark(marks_.begin()->first);
}

void ReadMarks::unmark(QWidget* control) {
    const auto found = marks_.find(control);
    if (found == marks_.end())
        return;
    // A field that another rule coloured since (an AF field's red) keeps that colour.
    if (isMarked(control)) {
        QPalette palette = control->palette();
        palette.setColor(QPalette::Base, found->second.base);
        control->setPalette(palette);
    }
    control->setToolTip(found->second.toolTip);
    marks_.erase(found);
}

void ReadMarks::follow(QWidget* control) {
    if (followed_[control])
        return;
    followed_[control] = true;
    const auto changed = [this, control] {
        const auto found = marks_.find(control);
        if (found != marks_.end() && shownValue(control) != found->second.value)
            unmark(control);
    };
    if (auto* field = qobject_cast<widgets::MaskEdit*>(control))
        connect(field, &widgets::MaskEdit::displayChanged, this, changed);
    else if (auto* edit = qobject_cast<QLineEdit*>(control))
        connect(edit, &QLineEdit::textChanged, this, changed);
    else if (auto* box = qobject_cast<QCheckBox*>(control))
        connect(box, &QCheckBox::toggled, this, changed);
    else if (auto* list = qobject_cast<QComboBox*>(control))
        connect(list, &QComboBox::currentTextChanged, this, changed);
}

}  // namespace kem::app
