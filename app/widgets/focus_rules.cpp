#include "focus_rules.h"

#include <string>
#include <utility>
#include <vector>

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QVariant>
#include <QWidget>
#include <QWindow>

#include "mask_edit.h"

namespace kem::widgets {
namespace {

// The focus policy a widget had before the rules took its click focus.
constexpr char kOwnPolicyProperty[] = "kemOwnFocusPolicy";

Qt::FocusPolicy ownPolicy(const QWidget* widget) {
    const QVariant own = widget->property(kOwnPolicyProperty);
    return own.isValid() ? static_cast<Qt::FocusPolicy>(own.toInt()) : widget->focusPolicy();
}

QWidget* deepestProxy(QWidget* widget) {
    while (QWidget* proxy = widget->focusProxy())
        widget = proxy;
    return widget;
}

// Qt's rule: the widget and the widget it hands its focus to both take focus by click.
bool takesClickFocus(QWidget* widget) {
    QWidget* proxy = deepestProxy(widget);
    return (ownPolicy(widget) & Qt::ClickFocus) &&
           (proxy == widget || (ownPolicy(proxy) & Qt::ClickFocus));
}

// Resets a flag when the scope ends, also when an error propagates.
class Raised {
public:
    explicit Raised(bool& flag) : flag_(flag) { flag_ = true; }
    ~Raised() { flag_ = false; }
    Raised(const Raised&) = delete;
    Raised& operator=(const Raised&) = delete;

private:
    bool& flag_;
};

}  // namespace

InvalidInputError::InvalidInputError() : std::runtime_error(std::string(kInvalidInputMessage)) {}

FocusRules::FocusRules(QWidget* window, ErrorSink errorSink)
    : window_(window), errorSink_(std::move(errorSink)) {
    takeClickFocusOfWindow();
    qApp->installEventFilter(this);
}

FocusRules::~FocusRules() {
    qApp->removeEventFilter(this);
    if (!window_)
        return;
    // Setting a widget's policy sets its focus proxy's too, so the proxy's own comes back last.
    QList<QWidget*> widgets = window_->findChildren<QWidget*>();
    widgets.prepend(window_);
    for (const bool proxied : {true, false}) {
        for (QWidget* widget : widgets) {
            const QVariant own = widget->property(kOwnPolicyProperty);
            if (!own.isValid() || (widget->focusProxy() != nullptr) != proxied)
                continue;
            widget->setFocusPolicy(static_cast<Qt::FocusPolicy>(own.toInt()));
        }
    }
    for (QWidget* widget : widgets)
        widget->setProperty(kOwnPolicyProperty, QVariant());
}

void FocusRules::setExitHandler(QWidget* control, Handler handler) {
    exitHandlers_[control] = std::move(handler);
    connect(control, &QObject::destroyed, this, [this, control] { exitHandlers_.erase(control); });
}

void FocusRules::setGroupExitHandler(QWidget* group, Handler handler) {
    groupExitHandlers_[group] = std::move(handler);
    connect(group, &QObject::destroyed, this, [this, group] { groupExitHandlers_.erase(group); });
}

QWidget* FocusRules::widgetOfWindow(QObject* object) const {
    if (!window_ || !object->isWidgetType())
        return nullptr;
    auto* widget = static_cast<QWidget*>(object);
    return widget->window() == window_ ? widget : nullptr;
}

void FocusRules::takeClickFocus(QWidget* widget) {
    // Setting this widget's policy sets its proxy's as well: the proxy's own is kept first.
    if (QWidget* proxy = widget->focusProxy())
        takeClickFocus(proxy);
    const Qt::FocusPolicy policy = widget->focusPolicy();
    if (!(policy & Qt::ClickFocus))
        return;
    widget->setProperty(kOwnPolicyProperty, static_cast<int>(policy));
    widget->setFocusPolicy((policy & Qt::TabFocus) ? Qt::TabFocus : Qt::NoFocus);
}

void FocusRules::takeClickFocusOfWindow() {
    if (!window_)
        return;
    takeClickFocus(window_);
    for (QWidget* widget : window_->findChildren<QWidget*>()) {
        if (widget->window() == window_)
            takeClickFocus(widget);
    }
}

bool FocusRules::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::Show:
            // Also a widget made or moved into the window after the rules.
            if (QWidget* widget = widgetOfWindow(watched))
                takeClickFocus(widget);
            return false;
        case QEvent::KeyPress:
            if (widgetOfWindow(watched))
                return keyPress(static_cast<const QKeyEvent*>(event));
            return false;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
            if (QWidget* widget = widgetOfWindow(watched))
                return mousePress(widget, static_cast<const QMouseEvent*>(event));
            // The platform's press reaches the window before Qt hands it to a widget: a policy that
            // the program changed since the widget was shown is taken over in time.
            if (window_ && watched == window_->windowHandle())
                takeClickFocusOfWindow();
            return false;
        case QEvent::MouseButtonRelease:
            if (swallowRelease_ && widgetOfWindow(watched)) {
                swallowRelease_ = false;
                return true;
            }
            return false;
        default:
            return false;
    }
}

bool FocusRules::keyPress(const QKeyEvent* event) {
    const int key = event->key();
    const bool tab = key == Qt::Key_Tab || key == Qt::Key_Backtab;
    const bool enter = key == Qt::Key_Return || key == Qt::Key_Enter;
    // Qt's own Tab handling ignores Tab with Ctrl or Alt, and so do the rules.
    if (tab && (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier)))
        return false;
    if (!tab && !enter)
        return false;
    if (moving_)
        return true;

    QWidget* from = window_->focusWidget();
    if (enter) {
        auto* field = qobject_cast<MaskEdit*>(from);
        if (!field)
            return false;
        Raised moving(moving_);
        return !check(field);
    }
    const bool forward = key == Qt::Key_Tab && !(event->modifiers() & Qt::ShiftModifier);
    if (QWidget* to = tabTarget(from ? from : window_.data(), forward))
        moveFocus(from, to, forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

bool FocusRules::mousePress(QWidget* receiver, const QMouseEvent* event) {
    swallowRelease_ = false;
    if (moving_)
        return true;
    QWidget* to = clickTarget(receiver, event->position().toPoint());
    QWidget* from = window_->focusWidget();
    if (!to || to == from)
        return false;
    if (moveFocus(from, to, Qt::MouseFocusReason))
        return false;
    swallowRelease_ = true;
    return true;
}

// Qt's tab chain of the window, wrapping, skipping controls that are disabled, hidden or no tab
// stops. A widget that hands its focus to another is skipped: that one is in the chain itself.
QWidget* FocusRules::tabTarget(QWidget* from, bool forward) const {
    QWidget* found = nullptr;
    for (QWidget* widget = from->nextInFocusChain(); widget && widget != from;
         widget = widget->nextInFocusChain()) {
        if (!isTabStop(widget))
            continue;
        found = widget;
        if (forward)
            break;
    }
    return found;
}

bool FocusRules::isTabStop(const QWidget* widget) const {
    return widget != window_ && widget->window() == window_ && !widget->focusProxy() &&
           widget->isEnabled() && widget->isVisibleTo(window_) &&
           (widget->focusPolicy() & Qt::TabFocus);
}

// The widget that Qt gives the focus to on a press: the nearest enabled one, from the widget
// pressed outwards, that takes focus by click. A press inside the focused widget, or on something
// that takes no focus (a label, a group's frame, the background), gives none.
QWidget* FocusRules::clickTarget(QWidget* receiver, QPoint position) const {
    for (QWidget* widget = receiver; widget; widget = widget->parentWidget()) {
        if (widget->isEnabled() && widget->rect().contains(position) && takesClickFocus(widget))
            return deepestProxy(widget);
        if (widget->isWindow() || deepestProxy(widget)->hasFocus())
            return nullptr;
        position += widget->pos();
    }
    return nullptr;
}

bool FocusRules::moveFocus(QWidget* from, QWidget* to, Qt::FocusReason reason) {
    Raised moving(moving_);
    const QPointer<QWidget> target = to;
    if (from) {
        // Innermost first; the groups further out than one holding the target are not left.
        std::vector<QPointer<QWidget>> groupsLeft;
        for (QWidget* group = from->parentWidget(); group && group != window_;
             group = group->parentWidget()) {
            if (group->isAncestorOf(to))
                break;
            groupsLeft.emplace_back(group);
        }

        if (auto* field = qobject_cast<MaskEdit*>(from); field && !check(field))
            return false;
        if (const auto handler = exitHandlers_.find(from); handler != exitHandlers_.end()) {
            if (!run(handler->second))
                return false;
        }
        for (const QPointer<QWidget>& group : groupsLeft) {
            if (!group)
                continue;
            const auto handler = groupExitHandlers_.find(group.data());
            if (handler != groupExitHandlers_.end() && !run(handler->second))
                return false;
        }
    }
    // A handler may have disabled or hidden the target; the focus then stays.
    if (target && target->isEnabled() && target->isVisible())
        target->setFocus(reason);
    return true;
}

bool FocusRules::check(MaskEdit* field) {
    if (field->checkRequired())
        return true;
    QApplication::beep();
    report(std::make_exception_ptr(InvalidInputError()));
    return false;
}

// By value: the handler may replace the handlers while it runs.
bool FocusRules::run(Handler handler) {
    try {
        handler();
        return true;
    } catch (...) {
        report(std::current_exception());
        return false;
    }
}

void FocusRules::report(std::exception_ptr error) {
    if (errorSink_) {
        errorSink_(error);
    } else {
        std::rethrow_exception(error);
    }
}

}  // namespace kem::widgets
