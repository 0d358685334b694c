// The fields that "Прочитать из кодера" changed: tinted, with what they showed before in their
// tool tip, until their value changes again or the next load, save or read.
#pragma once

#include <map>

#include <QColor>
#include <QObject>
#include <QString>
#include <QVariant>

class QWidget;

namespace kem::app {

class ReadMarks : public QObject {
public:
    explicit ReadMarks(QObject* parent) : QObject(parent) {}

    // The tint of a marked field.
    static const QColor& tint();
    [[nodiscard]] static bool isMarked(const QWidget* control);

    // What a field shows now, as the marks compare it: the text of a masked field, an edit or a
    // drop-down box, the state of a check box.
    [[nodiscard]] static QVariant shownValue(const QWidget* control);

    // Marks `control`, which showed `before` until the read.
    void mark(QWidget* control, const QVariant& before);
    void clearAll();

private:
    struct Mark {
        QVariant value;  // what the read put there
        QString toolTip;
        QColor base;
    };
    void unmark(QWidget* control);
    // Unmarks `control` once it shows another value than the read put there.
    void follow(QWidget* control);

    std::map<QWidget*, Mark> marks_;
    std::map<QWidget*, bool> followed_;
};

}  // namespace kem::app
