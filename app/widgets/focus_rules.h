// How the focus leaves a control of the window. When the user moves the focus between controls of
// the window, by Tab, Shift+Tab or a mouse press, this runs, in order:
//   1. the check of required positions of the field that has the focus (MaskEdit::checkRequired).
//      A field that refuses to be left beeps, keeps the focus with the caret on the first
//      offending position, and raises InvalidInputError; the rest is dropped, the press included,
//      so a button pressed to leave the field never clicks;
//   2. the exit handler of the control that loses the focus;
//   3. the exit handlers of the groups that the focus leaves, innermost first;
//   4. the focus moves;
//   5. the press goes on to the control it landed on, so a button's click comes after the exits.
// Enter in a field runs step 1 alone. A handler that throws stops the move where it is.
//
// Switching to another window, a message box or a menu opening, and the program's own setFocus run
// none of it. A press on a label, a group's frame or the background moves no focus.
//
// Qt gives the focus on a press before any event filter sees the press. So the rules take click
// focus over: the window's widgets keep their tab focus but lose Qt's click and wheel focus, and
// the rules give the focus on a press where Qt would have given it. Set focus policies before the
// window is first shown (a widget added later is taken over when it is shown).
#pragma once

#include <exception>
#include <functional>
#include <stdexcept>
#include <string_view>
#include <unordered_map>

#include <QObject>
#include <QPoint>
#include <QPointer>

class QKeyEvent;
class QMouseEvent;
class QWidget;

namespace kem::widgets {

class MaskEdit;

// The error box adds the final full stop.
inline constexpr std::string_view kInvalidInputMessage =
    "Invalid input value.  Use escape key to abandon changes";

class InvalidInputError : public std::runtime_error {
public:
    InvalidInputError();
};

class FocusRules : public QObject {
    Q_OBJECT

public:
    using Handler = std::function<void()>;
    // Shows an error that stopped a focus move: an InvalidInputError, or whatever a handler threw.
    // Without one the error propagates out of Qt's event dispatch, to QApplication::notify.
    using ErrorSink = std::function<void(std::exception_ptr)>;

    // Watches the controls of `window`, a top-level widget that outlives this object (hold it as
    // a member of the window).
    explicit FocusRules(QWidget* window, ErrorSink errorSink = {});
    ~FocusRules() override;

    FocusRules(const FocusRules&) = delete;
    FocusRules& operator=(const FocusRules&) = delete;

    // Runs when the focus leaves `control` for another control of the window.
    void setExitHandler(QWidget* control, Handler handler);
    // Runs when the focus leaves a control inside `group` for a control outside it.
    void setGroupExitHandler(QWidget* group, Handler handler);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    [[nodiscard]] QWidget* widgetOfWindow(QObject* object) const;
    void takeClickFocus(QWidget* widget);
    void takeClickFocusOfWindow();

    bool keyPress(const QKeyEvent* event);
    bool mousePress(QWidget* receiver, const QMouseEvent* event);
    [[nodiscard]] QWidget* tabTarget(QWidget* from, bool forward) const;
    [[nodiscard]] bool isTabStop(const QWidget* widget) const;
    [[nodiscard]] QWidget* clickTarget(QWidget* receiver, QPoint position) const;

    // Steps 1 to 4. Returns false when the move was refused or stopped by an error.
    bool moveFocus(QWidget* from, QWidget* to, Qt::FocusReason reason);
    bool check(MaskEdit* field);
    bool run(Handler handler);
    void report(std::exception_ptr error);

    QPointer<QWidget> window_;
    ErrorSink errorSink_;
    std::unordered_map<const QWidget*, Handler> exitHandlers_;
    std::unordered_map<const QWidget*, Handler> groupExitHandlers_;
    bool moving_ = false;
    // The release that ends a press whose move was refused.
    bool swallowRelease_ = false;
};

}  // namespace kem::widgets
