#include "focus_rules.h"

#include <functional>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>
#include <QWindow>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "completing_combo_box.h"
#include "mask_edit.h"
#include "widget_test_support.h"

namespace {

using kem::widgets::CompletingComboBox;
using kem::widgets::FocusRules;
using kem::widgets::MaskEdit;
using kem::widgets::testing::press;
using kem::widgets::testing::showActive;
using kem::widgets::testing::type;
using testing::ElementsAre;
using testing::IsEmpty;

const std::string kRefused = "error: Invalid input value.  Use escape key to abandon changes";

enum class Control { kPS, kPI, kTP, kPTY, kAF1, kAF2, kWrite };

// How the user acts; the click lands on a control.
enum class Action { kTab, kShiftTab, kBacktab, kEnter, kKeypadEnter, kClick, kClickThroughWindow };

// A press where a check box's click counts: on its box, not beyond its text.
QPoint pressPoint(QWidget* widget) {
    if (qobject_cast<QCheckBox*>(widget))
        return {6, widget->height() / 2};
    return widget->rect().center();
}

// The way the platform delivers a click: to the window, which hands it to the widget.
void clickThroughWindow(QWidget* widget) {
    QWidget* window = widget->window();
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, Qt::NoModifier,
                      widget->mapTo(window, pressPoint(widget)));
}

// A small window of the main window's kind. Tab order: PS, PI, TP, PTY, AF1, AF2, Write.
//
//   RDS group: label, PS, PI, TP, PTY, AF group (AF1, AF2)
//   Write button
class FocusRulesTest : public testing::Test {
protected:
    void SetUp() override {
        auto* layout = new QVBoxLayout(&window_);
        rds_ = new QGroupBox("RDS", &window_);
        auto* rdsLayout = new QVBoxLayout(rds_);
        label_ = new QLabel("Programme Identification (PI):", rds_);
        ps_ = new MaskEdit(kem::fields::kPSField, rds_);
        pi_ = new MaskEdit(kem::fields::kPIField, rds_);
        tp_ = new QCheckBox("TP", rds_);
        pty_ = new CompletingComboBox(rds_);
        af_ = new QGroupBox("AF", rds_);
        auto* afLayout = new QVBoxLayout(af_);
        af1_ = new MaskEdit(kem::fields::kAFField, af_);
        af2_ = new MaskEdit(kem::fields::kAFField, af_);
        afLayout->addWidget(af1_);
        afLayout->addWidget(af2_);
        for (QWidget* w : std::initializer_list<QWidget*>{label_, ps_, pi_, tp_, pty_, af_})
            rdsLayout->addWidget(w);
        button_ = new QPushButton("Write", &window_);
        layout->addWidget(rds_);
        layout->addWidget(button_);
        // Room around the groups, for presses on the background and on a group's frame.
        layout->setContentsMargins(20, 20, 20, 20);
        rdsLayout->setContentsMargins(20, 30, 20, 20);

        rules_ = std::make_unique<FocusRules>(&window_, [this](std::exception_ptr error) {
            try {
                std::rethrow_exception(error);
            } catch (const std::exception& e) {
                log_.push_back(std::string("error: ") + e.what());
            }
        });
        logExit(ps_, "PS exit");
        logExit(pi_, "PI exit");
        logExit(tp_, "TP exit");
        logExit(pty_, "PTY exit");
        logExit(af1_, "AF1 exit");
        logExit(af2_, "AF2 exit");
        rules_->setGroupExitHandler(af_, [this] { log_.push_back("AF group exit"); });
        rules_->setGroupExitHandler(rds_, [this] { log_.push_back("RDS group exit"); });
        QObject::connect(button_, &QPushButton::clicked, button_,
                         [this] { log_.push_back("Write click"); });
        QObject::connect(tp_, &QCheckBox::clicked, tp_, [this] { log_.push_back("TP click"); });

        showActive(window_);
    }

    QWidget* widget(Control control) const {
        switch (control) {
            case Control::kPS:
                return ps_;
            case Control::kPI:
                return pi_;
            case Control::kTP:
                return tp_;
            case Control::kPTY:
                return pty_;
            case Control::kAF1:
                return af1_;
            case Control::kAF2:
                return af2_;
            case Control::kWrite:
                return button_;
        }
        return nullptr;
    }

    void act(Action action, Control on) {
        switch (action) {
            case Action::kTab:
                return press(Qt::Key_Tab);
            case Action::kShiftTab:
                return press(Qt::Key_Tab, Qt::ShiftModifier);
            case Action::kBacktab:
                return press(Qt::Key_Backtab, Qt::ShiftModifier);
            case Action::kEnter:
                return press(Qt::Key_Return);
            case Action::kKeypadEnter:
                return press(Qt::Key_Enter, Qt::KeypadModifier);
            case Action::kClick:
                return QTest::mouseClick(widget(on), Qt::LeftButton, Qt::NoModifier,
                                         pressPoint(widget(on)));
            case Action::kClickThroughWindow:
                return clickThroughWindow(widget(on));
        }
    }

    void logExit(QWidget* control, std::string entry) {
        rules_->setExitHandler(control, [this, entry] { log_.push_back(entry); });
    }

    // The program puts the focus somewhere, which runs none of the rules.
    void focus(QWidget* widget) {
        widget->setFocus();
        ASSERT_EQ(QApplication::focusWidget(), widget);
        log_.clear();
    }

    // PI entered by Tab and left with one letter typed: it refuses to be left.
    void editPiIncomplete() {
        focus(ps_);
        press(Qt::Key_Tab);
        ASSERT_EQ(QApplication::focusWidget(), pi_);
        type("e");
        ASSERT_EQ(pi_->displayText(), "E   ");
        log_.clear();
    }

    QWidget window_;
    QGroupBox* rds_ = nullptr;
    QLabel* label_ = nullptr;
    MaskEdit* ps_ = nullptr;
    MaskEdit* pi_ = nullptr;
    QCheckBox* tp_ = nullptr;
    CompletingComboBox* pty_ = nullptr;
    QGroupBox* af_ = nullptr;
    MaskEdit* af1_ = nullptr;
    MaskEdit* af2_ = nullptr;
    QPushButton* button_ = nullptr;
    std::unique_ptr<FocusRules> rules_;
    std::vector<std::string> log_;
};

// The ways a user tries to leave a field, and where the focus goes once it may.
struct LeaveCase {
    const char* name;
    Action action;
    Control on;       // the control clicked
    Control arrival;  // where the focus goes once the field may be left
    std::vector<std::string> logWhenLeft;
};

void PrintTo(const LeaveCase& c, std::ostream* os) {
    *os << c.name;
}

class FocusRulesLeaveTest : public FocusRulesTest, public testing::WithParamInterface<LeaveCase> {};

TEST_P(FocusRulesLeaveTest, EditedIncompleteFieldRefusesUntilEsc) {
    const LeaveCase& c = GetParam();
    editPiIncomplete();
    act(c.action, c.on);
    EXPECT_EQ(QApplication::focusWidget(), pi_);
    EXPECT_THAT(log_, ElementsAre(kRefused)) << "no exit handler, no click";
    EXPECT_EQ(pi_->cursorPosition(), 1) << "the caret on the first unfilled required position";
    EXPECT_FALSE(tp_->isChecked());

    // Refused again, then completed where the caret is.
    act(c.action, c.on);
    EXPECT_EQ(QApplication::focusWidget(), pi_);
    type("2");
    EXPECT_EQ(pi_->displayText(), "E2  ");

    press(Qt::Key_Escape);
    EXPECT_EQ(pi_->displayText(), "    ");
    log_.clear();
    act(c.action, c.on);
    EXPECT_EQ(QApplication::focusWidget(), widget(c.arrival));
    EXPECT_EQ(log_, c.logWhenLeft);
}

INSTANTIATE_TEST_SUITE_P(
    Ways, FocusRulesLeaveTest,
    testing::Values(
        LeaveCase{"tab", Action::kTab, {}, Control::kTP, {"PI exit"}},
        LeaveCase{"shift_tab", Action::kShiftTab, {}, Control::kPS, {"PI exit"}},
        LeaveCase{"backtab", Action::kBacktab, {}, Control::kPS, {"PI exit"}},
        LeaveCase{"click_on_a_button",
                  Action::kClick,
                  Control::kWrite,
                  Control::kWrite,
                  {"PI exit", "RDS group exit", "Write click"}},
        LeaveCase{"click_on_a_button_through_the_window",
                  Action::kClickThroughWindow,
                  Control::kWrite,
                  Control::kWrite,
                  {"PI exit", "RDS group exit", "Write click"}},
        LeaveCase{"click_on_a_check_box",
                  Action::kClick,
                  Control::kTP,
                  Control::kTP,
                  {"PI exit", "TP click"}},
        LeaveCase{
            "click_on_another_field", Action::kClick, Control::kAF1, Control::kAF1, {"PI exit"}},
        LeaveCase{"click_on_a_drop_down_list",
                  Action::kClickThroughWindow,
                  Control::kPTY,
                  Control::kPTY,
                  {"PI exit"}},
        LeaveCase{"enter", Action::kEnter, {}, Control::kPI, {}},
        LeaveCase{"keypad_enter", Action::kKeypadEnter, {}, Control::kPI, {}}),
    kem::widgets::testing::caseName<LeaveCase>);

// One order, whatever moves the focus: the field's exit, the groups left from the innermost out,
// then the click.
struct ExitCase {
    const char* name;
    Control from;
    Action action;
    Control on;
    Control arrival;
    std::vector<std::string> log;
};

void PrintTo(const ExitCase& c, std::ostream* os) {
    *os << c.name;
}

class FocusRulesExitTest : public FocusRulesTest, public testing::WithParamInterface<ExitCase> {};

TEST_P(FocusRulesExitTest, HandlersRunInOrder) {
    const ExitCase& c = GetParam();
    focus(widget(c.from));
    act(c.action, c.on);
    EXPECT_EQ(QApplication::focusWidget(), widget(c.arrival));
    EXPECT_EQ(log_, c.log);
}

INSTANTIATE_TEST_SUITE_P(
    Moves, FocusRulesExitTest,
    testing::Values(
        ExitCase{"within_a_group", Control::kAF1, Action::kTab, {}, Control::kAF2, {"AF1 exit"}},
        ExitCase{"within_a_group_backwards",
                 Control::kAF2,
                 Action::kShiftTab,
                 {},
                 Control::kAF1,
                 {"AF2 exit"}},
        ExitCase{"out_of_the_inner_group",
                 Control::kAF1,
                 Action::kShiftTab,
                 {},
                 Control::kPTY,
                 {"AF1 exit", "AF group exit"}},
        ExitCase{"out_of_both_groups",
                 Control::kAF2,
                 Action::kTab,
                 {},
                 Control::kWrite,
                 {"AF2 exit", "AF group exit", "RDS group exit"}},
        ExitCase{"click_out_of_both_groups",
                 Control::kAF1,
                 Action::kClick,
                 Control::kWrite,
                 Control::kWrite,
                 {"AF1 exit", "AF group exit", "RDS group exit", "Write click"}},
        ExitCase{"click_through_the_window",
                 Control::kAF1,
                 Action::kClickThroughWindow,
                 Control::kWrite,
                 Control::kWrite,
                 {"AF1 exit", "AF group exit", "RDS group exit", "Write click"}},
        ExitCase{"click_on_a_check_box_in_the_outer_group",
                 Control::kAF2,
                 Action::kClick,
                 Control::kTP,
                 Control::kTP,
                 {"AF2 exit", "AF group exit", "TP click"}},
        ExitCase{"click_into_a_drop_down_lists_text",
                 Control::kAF1,
                 Action::kClick,
                 Control::kPTY,
                 Control::kPTY,
                 {"AF1 exit", "AF group exit"}},
        ExitCase{"into_a_group", Control::kPTY, Action::kTab, {}, Control::kAF1, {"PTY exit"}},
        ExitCase{"tab_wraps_forward", Control::kWrite, Action::kTab, {}, Control::kPS, {}},
        ExitCase{"tab_wraps_backwards",
                 Control::kPS,
                 Action::kShiftTab,
                 {},
                 Control::kWrite,
                 {"PS exit", "RDS group exit"}},
        ExitCase{"click_on_the_focused_button",
                 Control::kWrite,
                 Action::kClick,
                 Control::kWrite,
                 Control::kWrite,
                 {"Write click"}},
        ExitCase{"enter_moves_nothing", Control::kAF1, Action::kEnter, {}, Control::kAF1, {}}),
    kem::widgets::testing::caseName<ExitCase>);

TEST_F(FocusRulesTest, FieldWrittenByTheProgramCanBeLeftUntilEdited) {
    pi_->write("12");
    focus(ps_);
    press(Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), pi_);
    log_.clear();
    press(Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), tp_);
    EXPECT_THAT(log_, ElementsAre("PI exit"));

    // Edited, with the caret put after the written characters by a click.
    log_.clear();
    QTest::mouseClick(pi_, Qt::LeftButton);
    ASSERT_EQ(QApplication::focusWidget(), pi_);
    press(Qt::Key_End);
    press(Qt::Key_Backspace);
    EXPECT_EQ(pi_->displayText(), "12  ");
    press(Qt::Key_Home);
    type("3");
    EXPECT_EQ(pi_->displayText(), "32  ");
    press(Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), pi_);
    EXPECT_THAT(log_, ElementsAre("TP exit", kRefused));
}

TEST_F(FocusRulesTest, CompleteFieldCanBeLeft) {
    editPiIncomplete();
    type("BC1");
    press(Qt::Key_Return);
    EXPECT_THAT(log_, IsEmpty());
    press(Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), tp_);
    EXPECT_THAT(log_, ElementsAre("PI exit"));
    EXPECT_EQ(pi_->value(), "EBC1");
}

// Labels, group frames and the background take no focus, so a press there leaves even a field
// that refuses to be left alone.
TEST_F(FocusRulesTest, PressesOnWhatTakesNoFocusRunNothing) {
    editPiIncomplete();
    const struct {
        QWidget* widget;
        QPoint point;
    } presses[] = {
        {label_, label_->rect().center()},
        {rds_, {rds_->width() - 5, rds_->height() - 5}},
        {af_, {af_->width() - 3, 3}},
        {&window_, {5, 5}},
    };
    for (const auto& p : presses) {
        ASSERT_EQ(p.widget->childAt(p.point), nullptr) << "the press lands on a child";
        QTest::mouseClick(p.widget, Qt::LeftButton, Qt::NoModifier, p.point);
        QTest::mouseClick(window_.windowHandle(), Qt::LeftButton, Qt::NoModifier,
                          p.widget->mapTo(&window_, p.point));
        EXPECT_EQ(QApplication::focusWidget(), pi_) << p.widget->metaObject()->className();
    }
    EXPECT_THAT(log_, IsEmpty());
    EXPECT_EQ(pi_->displayText(), "E   ");
}

TEST_F(FocusRulesTest, TabSkipsDisabledAndHiddenControls) {
    tp_->setEnabled(false);
    pty_->hide();
    focus(pi_);
    press(Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), af1_);
    press(Qt::Key_Tab, Qt::ShiftModifier);
    EXPECT_EQ(QApplication::focusWidget(), pi_);
}

// Another window, or a message box, takes the focus from the window and gives it back: the field
// is not left, so it keeps its edit and Esc still goes back to the value at entry.
TEST_F(FocusRulesTest, SwitchingWindowsRunsNothing) {
    editPiIncomplete();
    QWidget other;
    showActive(other);
    EXPECT_NE(QApplication::focusWidget(), pi_);
    window_.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window_));
    EXPECT_EQ(QApplication::focusWidget(), pi_);
    EXPECT_THAT(log_, IsEmpty());
    EXPECT_EQ(pi_->displayText(), "E   ");
    press(Qt::Key_Escape);
    EXPECT_EQ(pi_->displayText(), "    ");
}

TEST_F(FocusRulesTest, ProgramFocusChangesRunNothing) {
    editPiIncomplete();
    af1_->setFocus();
    EXPECT_EQ(QApplication::focusWidget(), af1_);
    button_->setFocus();
    EXPECT_THAT(log_, IsEmpty());
}

TEST_F(FocusRulesTest, FailingHandlerStopsTheMoveWhereItIs) {
    rules_->setGroupExitHandler(af_, [this] {
        log_.push_back("AF group exit");
        throw std::runtime_error("boom");
    });
    focus(af1_);
    QTest::mouseClick(button_, Qt::LeftButton);
    EXPECT_EQ(QApplication::focusWidget(), af1_);
    EXPECT_THAT(log_, ElementsAre("AF1 exit", "AF group exit", "error: boom"));

    log_.clear();
    press(Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), af2_) << "a move within the group leaves no group";
    EXPECT_THAT(log_, ElementsAre("AF1 exit"));
}

TEST_F(FocusRulesTest, ControlAddedLaterFollowsTheRules) {
    auto* later = new QPushButton("Later", &window_);
    window_.layout()->addWidget(later);
    later->show();
    window_.layout()->activate();
    QObject::connect(later, &QPushButton::clicked, later,
                     [this] { log_.push_back("Later click"); });

    editPiIncomplete();
    QTest::mouseClick(later, Qt::LeftButton);
    EXPECT_EQ(QApplication::focusWidget(), pi_);
    EXPECT_THAT(log_, ElementsAre(kRefused));
}

// Without the rules Qt gives the focus on a click again, with each widget's own policy.
TEST_F(FocusRulesTest, RemovedRulesGiveClickFocusBack) {
    EXPECT_EQ(button_->focusPolicy(), Qt::TabFocus);
    rules_.reset();
    EXPECT_EQ(button_->focusPolicy(), Qt::StrongFocus);
    EXPECT_EQ(pi_->focusPolicy(), Qt::StrongFocus);
    EXPECT_EQ(pty_->focusPolicy(), Qt::WheelFocus) << "set last, after its line edit's";
    EXPECT_EQ(label_->focusPolicy(), Qt::NoFocus);

    editPiIncomplete();
    QTest::mouseClick(button_, Qt::LeftButton);
    EXPECT_EQ(QApplication::focusWidget(), button_);
    EXPECT_THAT(log_, ElementsAre("Write click"));
}

}  // namespace
