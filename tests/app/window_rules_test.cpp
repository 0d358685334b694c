// The rules of the window's fields as the user meets them, with real keys and clicks on the shown,
// active window: masked fields that refuse to be left, the order of the exit handlers, the colour,
// clear and sort of the alternative frequencies, the repack of the output text, word mode and the
// completion of the programme type.
#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "completing_combo_box.h"
#include "mainform.h"
#include "mask_edit.h"
#include "recording_dialogs.h"
#include "recording_library.h"
#include "widget_test_support.h"

namespace {

using kem::app::TMainForm;
using kem::test::RecordingDialogs;
using kem::test::RecordingLibrary;
using kem::widgets::MaskEdit;
using kem::widgets::testing::caseName;
using kem::widgets::testing::press;
using kem::widgets::testing::showActive;
using kem::widgets::testing::type;
using testing::Contains;
using testing::ElementsAre;
using testing::IsEmpty;
using testing::Not;

// The error box adds the final full stop.
const QString kRefused = QStringLiteral("Invalid input value.  Use escape key to abandon changes");

// Settings keys of the recording library's maps.
constexpr std::int32_t kPiKey = 3;
constexpr std::int32_t kOutputTextKey = 4;
constexpr std::int32_t kProgrammeTypeKey = 8;
constexpr std::array<std::int32_t, 3> kAfKeys{9, 10, 11};
constexpr std::int32_t kSwitchTimeKey = 13;
constexpr std::int32_t kSymbolCountKey = 14;
constexpr std::int32_t kWordModeKey = 15;
// A stored AF that means no frequency.
constexpr std::int32_t kNoAf = 224;

const char* const kOpenPort = "OpenPortRDS -> 2";

// How the user moves on from the focused control: a key, or a click on a control by name.
struct Move {
    Qt::Key key = Qt::Key_unknown;
    Qt::KeyboardModifiers modifiers = Qt::NoModifier;
    const char* clickOn = nullptr;
};

const Move kTab{Qt::Key_Tab};
const Move kShiftTab{Qt::Key_Tab, Qt::ShiftModifier};
const Move kEnter{Qt::Key_Return};
Move clickOn(const char* name) {
    return {Qt::Key_unknown, Qt::NoModifier, name};
}

// A press where a check box's click counts: on its box, not beyond its text.
QPoint pressPoint(QWidget* widget) {
    if (qobject_cast<QCheckBox*>(widget))
        return {6, widget->height() / 2};
    return widget->rect().center();
}

class WindowRulesTest : public testing::Test {
protected:
    WindowRulesTest() {
        library_.strings[kPiKey] = "ABCD";
        // A stored output text, so that the load leaves word mode as stored.
        library_.strings[kOutputTextKey] = "KEM";
        library_.numbers[kProgrammeTypeKey] = -1;
        for (const std::int32_t k : kAfKeys)
            library_.numbers[k] = kNoAf;
        library_.numbers[kSwitchTimeKey] = 5;
        library_.numbers[kSymbolCountKey] = 3;
        library_.numbers[kWordModeKey] = 0;
    }

    // Builds the window from the settings as the test left them, shows and activates it.
    void open() {
        form_ = std::make_unique<TMainForm>(library_, dialogs_);
        ASSERT_NO_FATAL_FAILURE(showActive(*form_));
        ASSERT_EQ(QApplication::focusWidget(), form_->PSMaskEdit);
        library_.take();
        dialogs_.boxes.clear();
    }

    void setAfSettings(std::int32_t af1, std::int32_t af2, std::int32_t af3) {
        library_.numbers[kAfKeys[0]] = af1;
        library_.numbers[kAfKeys[1]] = af2;
        library_.numbers[kAfKeys[2]] = af3;
    }

    // The read button's handler, run by the program with the focus where it is.
    void reload() {
        form_->dispatch([this] { form_->ReadFileConfigButtonClick(); });
    }

    QWidget* named(const char* name) const {
        auto* widget = form_->findChild<QWidget*>(QString::fromLatin1(name));
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }

    // Each character a key of its own; '\b' is Backspace.
    static void typeKeys(const char* keys) {
        for (const char* key = keys; *key; ++key) {
            if (*key == '\b') {
                press(Qt::Key_Backspace);
            } else {
                type(QString(QChar::fromLatin1(*key)));
            }
        }
    }

    void click(QWidget* widget) {
        QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, pressPoint(widget));
    }

    void perform(const Move& move) {
        if (move.clickOn) {
            click(named(move.clickOn));
        } else {
            press(move.key, move.modifiers);
        }
    }

    // The program puts the focus on `from` (which runs none of the rules), then the user
    // presses Tab to reach `to`.
    void tabInto(QWidget* from, QWidget* to) {
        from->setFocus();
        ASSERT_NO_FATAL_FAILURE(press(Qt::Key_Tab));
        ASSERT_EQ(focused(), to);
    }

    // The control with the focus; an editable combo box's line edit stands for the box.
    static QWidget* focused() {
        QWidget* focus = QApplication::focusWidget();
        if (focus && qobject_cast<QComboBox*>(focus->parentWidget()))
            focus = focus->parentWidget();
        return focus;
    }

    std::vector<QString> errors() const {
        std::vector<QString> texts;
        for (const RecordingDialogs::Box& box : dialogs_.boxes) {
            if (box.error)
                texts.push_back(box.text);
        }
        return texts;
    }

    std::vector<QString> afValues() const {
        return {form_->AF1MaskEdit->value(), form_->AF2MaskEdit->value(),
                form_->AF3MaskEdit->value()};
    }

    std::vector<bool> afRed() const {
        return {TMainForm::isMarkedInvalid(form_->AF1MaskEdit),
                TMainForm::isMarkedInvalid(form_->AF2MaskEdit),
                TMainForm::isMarkedInvalid(form_->AF3MaskEdit)};
    }

    std::vector<QString> fragmentValues() const {
        return {form_->OutTextMaskEdit1->value(), form_->OutTextMaskEdit2->value(),
                form_->OutTextMaskEdit3->value(), form_->OutTextMaskEdit4->value(),
                form_->OutTextMaskEdit5->value(), form_->OutTextMaskEdit6->value(),
                form_->OutTextMaskEdit7->value(), form_->OutTextMaskEdit8->value()};
    }

    RecordingLibrary library_;
    RecordingDialogs dialogs_;
    std::unique_ptr<TMainForm> form_;
};

// ---- The programme identification: a field with required positions ----

struct RefusalCase {
    const char* name;
    Move leave;
    // Where the focus is once the field may be left.
    const char* landsOn;
};

void PrintTo(const RefusalCase& c, std::ostream* os) {
    *os << c.name;
}

class PiRefusalTest : public WindowRulesTest, public testing::WithParamInterface<RefusalCase> {};

// PI edited with two characters refuses every way out: the error box, the focus and the caret
// on the first unfilled place, and a button pressed to leave it never clicks. Esc restores the
// loaded value, after which the same move goes through.
TEST_P(PiRefusalTest, EditedIncompletePiRefusesToBeLeftUntilEsc) {
    const RefusalCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(open());
    ASSERT_NO_FATAL_FAILURE(press(Qt::Key_Tab));
    ASSERT_EQ(focused(), form_->PIMaskEdit);
    ASSERT_EQ(form_->PIMaskEdit->selectedText(), "ABCD") << "entered by Tab: all selected";
    type("12");
    ASSERT_EQ(form_->PIMaskEdit->displayText(), "12  ");

    perform(c.leave);
    EXPECT_EQ(focused(), form_->PIMaskEdit);
    EXPECT_THAT(errors(), ElementsAre(kRefused));
    EXPECT_EQ(form_->PIMaskEdit->cursorPosition(), 2) << "on the first unfilled place";
    EXPECT_EQ(form_->PIMaskEdit->displayText(), "12  ");
    EXPECT_THAT(library_.calls, Not(Contains(kOpenPort))) << "the save's click never ran";
    EXPECT_FALSE(form_->TPCheckBox->isChecked()) << "the check box's click never ran";

    // A second try is refused again.
    perform(c.leave);
    EXPECT_EQ(focused(), form_->PIMaskEdit);
    EXPECT_EQ(errors().size(), 2u);

    press(Qt::Key_Escape);
    EXPECT_EQ(form_->PIMaskEdit->displayText(), "ABCD");
    EXPECT_EQ(focused(), form_->PIMaskEdit);
    perform(c.leave);
    EXPECT_EQ(focused(), named(c.landsOn));
    EXPECT_EQ(errors().size(), 2u) << "nothing refused after Esc";
    EXPECT_EQ(form_->PIMaskEdit->value(), "ABCD");
    if (c.leave.clickOn && std::string(c.leave.clickOn) == "SaveConfigButton") {
        EXPECT_THAT(library_.calls, Contains(kOpenPort)) << "the save's click runs now";
    }
    if (c.leave.clickOn && std::string(c.leave.clickOn) == "TPCheckBox") {
        EXPECT_TRUE(form_->TPCheckBox->isChecked()) << "the check box's click runs now";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Leave, PiRefusalTest,
    testing::Values(RefusalCase{"tab", kTab, "TPCheckBox"},
                    RefusalCase{"shift_tab", kShiftTab, "PSMaskEdit"},
                    RefusalCase{"enter_checks_and_stays", kEnter, "PIMaskEdit"},
                    RefusalCase{"click_on_save", clickOn("SaveConfigButton"), "SaveConfigButton"},
                    RefusalCase{"click_on_check_box", clickOn("TPCheckBox"), "TPCheckBox"},
                    RefusalCase{"click_on_another_field", clickOn("AF2MaskEdit"), "AF2MaskEdit"}),
    caseName<RefusalCase>);

// Entered by Tab the whole PI is selected, so one typed character leaves three unfilled places.
TEST_F(WindowRulesTest, OneLetterTypedOverTheWholePiRefusesToBeLeft) {
    ASSERT_NO_FATAL_FAILURE(open());
    ASSERT_NO_FATAL_FAILURE(tabInto(form_->PSMaskEdit, form_->PIMaskEdit));
    type("e");
    EXPECT_EQ(form_->PIMaskEdit->displayText(), "E   ") << "typed letters are upper-cased";
    press(Qt::Key_Tab);
    EXPECT_EQ(focused(), form_->PIMaskEdit);
    EXPECT_EQ(form_->PIMaskEdit->cursorPosition(), 1);
    EXPECT_THAT(errors(), ElementsAre(kRefused));

    // Completed, it may go.
    type("BC1");
    press(Qt::Key_Return);
    press(Qt::Key_Tab);
    EXPECT_EQ(focused(), form_->TPCheckBox);
    EXPECT_THAT(errors(), ElementsAre(kRefused));
    EXPECT_EQ(form_->PIMaskEdit->value(), "EBC1");
}

// The check only looks at what the user changed: a short PI from the settings passes until
// it is edited.
TEST_F(WindowRulesTest, ShortPiFromTheSettingsCanBeLeftUntilEdited) {
    library_.strings[kPiKey] = "12";
    ASSERT_NO_FATAL_FAILURE(open());
    ASSERT_EQ(form_->PIMaskEdit->displayText(), "12  ");
    ASSERT_NO_FATAL_FAILURE(tabInto(form_->PSMaskEdit, form_->PIMaskEdit));
    press(Qt::Key_Return);
    press(Qt::Key_Tab);
    EXPECT_EQ(focused(), form_->TPCheckBox);
    press(Qt::Key_Tab, Qt::ShiftModifier);
    ASSERT_EQ(focused(), form_->PIMaskEdit);
    click(form_->SaveConfigButton);
    EXPECT_EQ(focused(), form_->SaveConfigButton);
    EXPECT_THAT(errors(), IsEmpty());
    EXPECT_THAT(library_.calls, Contains(kOpenPort));

    // Edited, the same field is held.
    library_.take();
    click(form_->PIMaskEdit);
    ASSERT_EQ(focused(), form_->PIMaskEdit);
    press(Qt::Key_End);
    press(Qt::Key_Left);
    press(Qt::Key_Left);
    type("3");
    ASSERT_EQ(form_->PIMaskEdit->displayText(), "123 ");
    click(form_->SaveConfigButton);
    EXPECT_EQ(focused(), form_->PIMaskEdit);
    EXPECT_THAT(errors(), ElementsAre(kRefused));
    EXPECT_THAT(library_.calls, Not(Contains(kOpenPort)));
}

// ---- The alternative frequencies ----

struct AfTypingCase {
    const char* name;
    const char* digits;    // typed from the first place
    const char* redAfter;  // after each digit: 'R' red, 'N' normal
    const char* shown;     // once all are typed
    const char* kept;      // AF1's value once the field is left
};

void PrintTo(const AfTypingCase& c, std::ostream* os) {
    *os << c.name;
}

class AfTypingTest : public WindowRulesTest, public testing::WithParamInterface<AfTypingCase> {};

// Red while the value typed so far is no frequency of 87.6 to 107.9 MHz; a field left red is
// cleared. Moving to the next AF field leaves the group's order alone.
TEST_P(AfTypingTest, FieldIsRedWhileInvalidAndClearedWhenLeftRed) {
    const AfTypingCase& c = GetParam();
    setAfSettings(kNoAf, 881, kNoAf);
    ASSERT_NO_FATAL_FAILURE(open());
    ASSERT_NO_FATAL_FAILURE(tabInto(form_->PTYComboBox, form_->AF1MaskEdit));
    ASSERT_FALSE(TMainForm::isMarkedInvalid(form_->AF1MaskEdit)) << "empty from the start";
    press(Qt::Key_Home);
    std::string colours;
    for (const char* digit = c.digits; *digit; ++digit) {
        type(QString(QChar::fromLatin1(*digit)));
        colours += TMainForm::isMarkedInvalid(form_->AF1MaskEdit) ? 'R' : 'N';
    }
    EXPECT_EQ(colours, c.redAfter);
    EXPECT_EQ(form_->AF1MaskEdit->displayText(), c.shown);

    press(Qt::Key_Tab);
    ASSERT_EQ(focused(), form_->AF2MaskEdit);
    EXPECT_THAT(afValues(), ElementsAre(c.kept, "881", "")) << "no sort within the group";
    EXPECT_THAT(afRed(), ElementsAre(false, false, false));
    EXPECT_THAT(errors(), IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Frequencies, AfTypingTest,
    testing::Values(AfTypingCase{"red_until_the_last_digit", "1015", "RRRN", "101.5", "1015"},
                    // 876 and an unfilled place is no whole number.
                    AfTypingCase{"three_digits_from_the_first_place", "876", "RRR", "876. ", ""},
                    AfTypingCase{"leading_zero", "0876", "RRRN", "087.6", "0876"},
                    AfTypingCase{"just_below_the_band", "0875", "RRRR", "087.5", ""},
                    AfTypingCase{"top_of_the_band", "1079", "RRRN", "107.9", "1079"},
                    AfTypingCase{"just_above_the_band", "1080", "RRRR", "108.0", ""}),
    caseName<AfTypingCase>);

struct AfSortCase {
    const char* name;
    const char* startIn;  // the AF field the focus starts in
    Move leave;
    const char* landsOn;
};

void PrintTo(const AfSortCase& c, std::ostream* os) {
    *os << c.name;
}

class AfSortTest : public WindowRulesTest, public testing::WithParamInterface<AfSortCase> {};

TEST_P(AfSortTest, LeavingTheGroupSortsMovingWithinDoesNot) {
    const AfSortCase& c = GetParam();
    setAfSettings(1040, kNoAf, 881);
    ASSERT_NO_FATAL_FAILURE(open());
    ASSERT_THAT(afValues(), ElementsAre("1040", "", "881"));
    ASSERT_EQ(form_->AF1MaskEdit->displayText(), "104.0");

    ASSERT_NO_FATAL_FAILURE(tabInto(form_->PTYComboBox, form_->AF1MaskEdit));
    press(Qt::Key_Tab);
    ASSERT_EQ(focused(), form_->AF2MaskEdit);
    press(Qt::Key_Tab);
    ASSERT_EQ(focused(), form_->AF3MaskEdit);
    click(form_->AF1MaskEdit);
    ASSERT_EQ(focused(), form_->AF1MaskEdit);
    EXPECT_THAT(afValues(), ElementsAre("1040", "", "881")) << "no sort within the group";

    click(named(c.startIn));
    ASSERT_EQ(focused(), named(c.startIn));
    perform(c.leave);
    EXPECT_EQ(focused(), named(c.landsOn));
    EXPECT_THAT(afValues(), ElementsAre("881", "1040", ""));
    EXPECT_EQ(form_->AF1MaskEdit->displayText(), " 88.1");
    EXPECT_THAT(afRed(), ElementsAre(false, false, false));
    EXPECT_THAT(errors(), IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Leave, AfSortTest,
    testing::Values(AfSortCase{"tab_from_the_last", "AF3MaskEdit", kTab, "TimeSwitchMaskEdit"},
                    AfSortCase{"shift_tab_from_the_first", "AF1MaskEdit", kShiftTab, "PTYComboBox"},
                    AfSortCase{"click_outside", "AF2MaskEdit", clickOn("PSMaskEdit"), "PSMaskEdit"},
                    AfSortCase{"click_on_a_button", "AF2MaskEdit", clickOn("PortButton"),
                               "PortButton"}),
    caseName<AfSortCase>);

struct ExitOrderCase {
    const char* name;
    const char* digits;  // typed into AF1 from the first place
};

void PrintTo(const ExitOrderCase& c, std::ostream* os) {
    *os << c.name;
}

class AfExitOrderTest : public WindowRulesTest,
                        public testing::WithParamInterface<ExitOrderCase> {};

// Pressing "Записать" while AF1 holds an invalid frequency: AF1's exit clears it, the group's
// exit sorts, and only then the save reads the fields. Had the sort come first, 500 would have
// sorted as a number to the front and stayed; had the click come first, it would have read AF1
// as typed.
TEST_P(AfExitOrderTest, FieldIsClearedThenTheGroupSortedThenTheClickRuns) {
    setAfSettings(kNoAf, 1040, 881);
    ASSERT_NO_FATAL_FAILURE(open());
    ASSERT_NO_FATAL_FAILURE(tabInto(form_->PTYComboBox, form_->AF1MaskEdit));
    press(Qt::Key_Home);
    type(QString::fromLatin1(GetParam().digits));
    ASSERT_TRUE(TMainForm::isMarkedInvalid(form_->AF1MaskEdit));

    click(form_->SaveConfigButton);
    EXPECT_EQ(focused(), form_->SaveConfigButton);
    EXPECT_THAT(afValues(), ElementsAre("881", "1040", ""));
    EXPECT_THAT(afRed(), ElementsAre(false, false, false));
    EXPECT_THAT(errors(), IsEmpty());
    // Codes 6 and 165 are 88.1 and 104.0 MHz; 224 fills the empty slot.
    EXPECT_THAT(library_.calls, Contains("VaroAF 2 6 165 224"));
    EXPECT_EQ(library_.numbers[kAfKeys[0]], 881);
    EXPECT_EQ(library_.numbers[kAfKeys[1]], 1040);
    EXPECT_EQ(library_.numbers[kAfKeys[2]], kNoAf);
}

INSTANTIATE_TEST_SUITE_P(Invalid, AfExitOrderTest,
                         testing::Values(ExitOrderCase{"out_of_band_number", "0500"},
                                         ExitOrderCase{"no_whole_number", "876"}),
                         caseName<ExitOrderCase>);

// A load that empties a field holding a frequency repaints it red (empty counts as 0); a field
// already empty shows no change and keeps its colour. The red stays until the field or the group
// is left.
TEST_F(WindowRulesTest, FieldEmptiedByALoadStaysRedUntilItIsLeft) {
    setAfSettings(1015, kNoAf, kNoAf);
    ASSERT_NO_FATAL_FAILURE(open());
    ASSERT_THAT(afRed(), ElementsAre(false, false, false));
    ASSERT_NO_FATAL_FAILURE(tabInto(form_->PTYComboBox, form_->AF1MaskEdit));

    setAfSettings(kNoAf, kNoAf, kNoAf);
    reload();
    EXPECT_THAT(afValues(), ElementsAre("", "", ""));
    EXPECT_THAT(afRed(), ElementsAre(true, false, false));
    press(Qt::Key_End);
    press(Qt::Key_Return);
    EXPECT_EQ(focused(), form_->AF1MaskEdit);
    EXPECT_THAT(afRed(), ElementsAre(true, false, false)) << "not left yet";

    press(Qt::Key_Tab);
    EXPECT_EQ(focused(), form_->AF2MaskEdit);
    EXPECT_THAT(afRed(), ElementsAre(false, false, false));
    EXPECT_THAT(afValues(), ElementsAre("", "", ""));
    EXPECT_THAT(errors(), IsEmpty());
}

TEST_F(WindowRulesTest, FieldEmptiedByALoadStaysRedUntilTheGroupIsLeft) {
    setAfSettings(1015, 1040, kNoAf);
    ASSERT_NO_FATAL_FAILURE(open());
    ASSERT_NO_FATAL_FAILURE(tabInto(form_->PTYComboBox, form_->AF1MaskEdit));
    press(Qt::Key_Tab);
    press(Qt::Key_Tab);
    ASSERT_EQ(focused(), form_->AF3MaskEdit);

    setAfSettings(kNoAf, 1040, kNoAf);
    reload();
    EXPECT_THAT(afRed(), ElementsAre(true, false, false));
    press(Qt::Key_Tab, Qt::ShiftModifier);
    ASSERT_EQ(focused(), form_->AF2MaskEdit);
    EXPECT_THAT(afRed(), ElementsAre(true, false, false)) << "neither AF1 nor the group left";

    click(form_->PIMaskEdit);
    EXPECT_EQ(focused(), form_->PIMaskEdit);
    EXPECT_THAT(afValues(), ElementsAre("1040", "", ""));
    EXPECT_THAT(afRed(), ElementsAre(false, false, false));
}

// The read button pressed by the user: the focus leaves the group for the button first, so the
// red of the emptied field outlives the click.
TEST_F(WindowRulesTest, ReadButtonClickedEmptiesAFieldToRed) {
    setAfSettings(1015, kNoAf, kNoAf);
    ASSERT_NO_FATAL_FAILURE(open());
    setAfSettings(kNoAf, kNoAf, kNoAf);
    click(form_->ReadFileConfigButton);
    EXPECT_EQ(focused(), form_->ReadFileConfigButton);
    EXPECT_THAT(afRed(), ElementsAre(true, false, false));
    press(Qt::Key_Tab);
    EXPECT_EQ(focused(), form_->SaveConfigButton);
    EXPECT_THAT(afRed(), ElementsAre(true, false, false));
}

// 500 from the settings shows red. Left while still red it is cleared; when the focus leaves the
// group from another AF field first, the sort gives it the normal colour and it stays.
TEST_F(WindowRulesTest, OutOfBandFrequencyFromTheSettingsIsClearedOnlyWhenLeftRed) {
    setAfSettings(500, 1040, kNoAf);
    ASSERT_NO_FATAL_FAILURE(open());
    EXPECT_EQ(form_->AF1MaskEdit->displayText(), " 50.0");
    EXPECT_THAT(afRed(), ElementsAre(true, false, false));

    // Left while red.
    ASSERT_NO_FATAL_FAILURE(tabInto(form_->PTYComboBox, form_->AF1MaskEdit));
    press(Qt::Key_Tab);
    EXPECT_EQ(focused(), form_->AF2MaskEdit);
    EXPECT_THAT(afValues(), ElementsAre("", "1040", ""));
    EXPECT_THAT(afRed(), ElementsAre(false, false, false));

    // The group left first.
    reload();
    ASSERT_THAT(afValues(), ElementsAre("500", "1040", ""));
    ASSERT_THAT(afRed(), ElementsAre(true, false, false));
    click(form_->PSMaskEdit);
    EXPECT_EQ(focused(), form_->PSMaskEdit);
    EXPECT_THAT(afValues(), ElementsAre("500", "1040", "")) << "500 sorts as a number";
    EXPECT_THAT(afRed(), ElementsAre(false, false, false));
    click(form_->AF1MaskEdit);
    ASSERT_EQ(focused(), form_->AF1MaskEdit);
    press(Qt::Key_Tab);
    EXPECT_EQ(focused(), form_->AF2MaskEdit);
    EXPECT_THAT(afValues(), ElementsAre("500", "1040", "")) << "no longer red: it stays";
    EXPECT_THAT(errors(), IsEmpty());
}

// ---- The output text ----

struct RepackCase {
    const char* name;
    const char* stored;  // the output text in the settings
    int fragment;        // 1 to 8: the fragment typed into, entered by Tab
    const char* typed;   // '\b' is Backspace
    Move leave;
    std::vector<const char*> fragments;  // non-empty ones, from fragment 1
    const char* controlLine;
};

void PrintTo(const RepackCase& c, std::ostream* os) {
    *os << c.name;
}

class RepackTest : public WindowRulesTest, public testing::WithParamInterface<RepackCase> {};

TEST_P(RepackTest, LeavingAFragmentClosesUpTheText) {
    const RepackCase& c = GetParam();
    library_.strings[kOutputTextKey] = c.stored;
    ASSERT_NO_FATAL_FAILURE(open());
    const std::string field = "OutTextMaskEdit" + std::to_string(c.fragment);
    auto* typedInto = qobject_cast<MaskEdit*>(named(field.c_str()));
    ASSERT_NE(typedInto, nullptr);
    QWidget* before = c.fragment == 1
                          ? form_->WordCheckBox
                          : named(("OutTextMaskEdit" + std::to_string(c.fragment - 1)).c_str());
    ASSERT_NO_FATAL_FAILURE(tabInto(before, typedInto));
    typeKeys(c.typed);

    perform(c.leave);
    EXPECT_NE(focused(), typedInto);
    std::vector<QString> expected(8);
    std::copy(c.fragments.begin(), c.fragments.end(), expected.begin());
    EXPECT_EQ(fragmentValues(), expected);
    EXPECT_EQ(form_->OutTextEdit->text(), c.controlLine);
    EXPECT_THAT(errors(), IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Fragments, RepackTest,
    testing::Values(RepackCase{"world_typed_into_the_second",
                               "HELLO",
                               2,
                               "WORLD",
                               kTab,
                               {"HELLOWOR", "LD"},
                               "HELLOWORLD"},
                    RepackCase{"hello_typed_into_the_first",
                               "ABCDEFGHWORLD",
                               1,
                               "HELLO",
                               kTab,
                               {"HELLOWOR", "LD"},
                               "HELLOWORLD"},
                    RepackCase{"left_backwards",
                               "ABCDEFGHWORLD",
                               1,
                               "HELLO",
                               kShiftTab,
                               {"HELLOWOR", "LD"},
                               "HELLOWORLD"},
                    RepackCase{"left_by_a_click",
                               "ABCDEFGHWORLD",
                               1,
                               "HELLO",
                               clickOn("PSMaskEdit"),
                               {"HELLOWOR", "LD"},
                               "HELLOWORLD"},
                    RepackCase{
                        "typed_space_is_kept", "KEM1234567", 1, "AB ", kTab, {"AB 67"}, "AB 67"},
                    RepackCase{"emptied_fragment_closes_up",
                               "ABCDEFGHIJKLMNOPQRS",
                               2,
                               "\b",
                               kTab,
                               {"ABCDEFGH", "QRS"},
                               "ABCDEFGHQRS"}),
    caseName<RepackCase>);

TEST_F(WindowRulesTest, RepackedFragmentShowsItsUnfilledPlaces) {
    library_.strings[kOutputTextKey] = "HELLO";
    ASSERT_NO_FATAL_FAILURE(open());
    ASSERT_NO_FATAL_FAILURE(tabInto(form_->OutTextMaskEdit1, form_->OutTextMaskEdit2));
    type("WORLD");
    press(Qt::Key_Tab);
    EXPECT_EQ(form_->OutTextMaskEdit1->displayText(), "HELLOWOR");
    EXPECT_EQ(form_->OutTextMaskEdit2->displayText(), "LD______");
}

// Leaving a fragment always repacks, even when nothing changed: the control line is rewritten.
TEST_F(WindowRulesTest, LeavingAnUnchangedFragmentRewritesTheControlLine) {
    const char* const full = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+-";
    library_.strings[kOutputTextKey] = full;
    ASSERT_NO_FATAL_FAILURE(open());
    ASSERT_EQ(form_->OutTextEdit->text(), full);
    form_->OutTextEdit->setText(QStringLiteral("stale"));

    click(form_->OutTextMaskEdit3);
    ASSERT_EQ(focused(), form_->OutTextMaskEdit3);
    EXPECT_EQ(form_->OutTextEdit->text(), "stale") << "entering repacks nothing";
    press(Qt::Key_Tab);
    EXPECT_EQ(focused(), form_->OutTextMaskEdit4);
    EXPECT_EQ(form_->OutTextEdit->text(), full);
    EXPECT_THAT(fragmentValues(), ElementsAre("ABCDEFGH", "IJKLMNOP", "QRSTUVWX", "YZabcdef",
                                              "ghijklmn", "opqrstuv", "wxyz0123", "456789+-"));
}

// ---- Word mode ----

struct WordModeCase {
    const char* name;
    bool byMouse;  // else Space on the focused box
};

void PrintTo(const WordModeCase& c, std::ostream* os) {
    *os << c.name;
}

class WordModeTest : public WindowRulesTest, public testing::WithParamInterface<WordModeCase> {};

TEST_P(WordModeTest, WordModeHidesTheCountAndMakesItSix) {
    ASSERT_NO_FATAL_FAILURE(open());
    ASSERT_EQ(form_->SymbNumMaskEdit->value(), "3");
    ASSERT_FALSE(form_->WordCheckBox->isChecked());
    ASSERT_NO_FATAL_FAILURE(tabInto(form_->TimeSwitchMaskEdit, form_->SymbNumMaskEdit));
    type("4");
    ASSERT_EQ(form_->SymbNumMaskEdit->value(), "4");

    const auto toggle = [&] {
        if (GetParam().byMouse) {
            click(form_->WordCheckBox);
        } else {
            if (focused() != form_->WordCheckBox) {
                ASSERT_NO_FATAL_FAILURE(press(Qt::Key_Tab));
            }
            ASSERT_EQ(focused(), form_->WordCheckBox);
            press(Qt::Key_Space);
        }
    };

    ASSERT_NO_FATAL_FAILURE(toggle());
    EXPECT_EQ(focused(), form_->WordCheckBox);
    EXPECT_TRUE(form_->WordCheckBox->isChecked());
    EXPECT_FALSE(form_->SymbNumMaskEdit->isVisible());
    EXPECT_FALSE(form_->SymbNumLabel->isVisible());
    EXPECT_EQ(form_->SymbNumMaskEdit->value(), "6");
    press(Qt::Key_Tab, Qt::ShiftModifier);
    EXPECT_EQ(focused(), form_->TimeSwitchMaskEdit) << "the hidden count is no tab stop";
    press(Qt::Key_Tab);
    ASSERT_EQ(focused(), form_->WordCheckBox);

    ASSERT_NO_FATAL_FAILURE(toggle());
    EXPECT_FALSE(form_->WordCheckBox->isChecked());
    EXPECT_TRUE(form_->SymbNumMaskEdit->isVisible());
    EXPECT_TRUE(form_->SymbNumLabel->isVisible());
    EXPECT_EQ(form_->SymbNumMaskEdit->value(), "6") << "the count keeps its text";
    press(Qt::Key_Tab, Qt::ShiftModifier);
    EXPECT_EQ(focused(), form_->SymbNumMaskEdit);
    EXPECT_THAT(errors(), IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(Toggle, WordModeTest,
                         testing::Values(WordModeCase{"mouse", true}, WordModeCase{"space", false}),
                         caseName<WordModeCase>);

// ---- The programme type ----

struct CompletionCase {
    const char* name;
    const char* keys;  // '\b' is Backspace
    const char* text;
    const char* selected;
    int index;
};

void PrintTo(const CompletionCase& c, std::ostream* os) {
    *os << c.name;
}

class PtyCompletionTest : public WindowRulesTest,
                          public testing::WithParamInterface<CompletionCase> {};

TEST_P(PtyCompletionTest, TypingCompletesTheProgrammeType) {
    const CompletionCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(open());
    ASSERT_EQ(form_->PTYComboBox->currentText(), "None");
    ASSERT_EQ(form_->PTYComboBox->currentIndex(), -1);
    ASSERT_NO_FATAL_FAILURE(tabInto(form_->NoSPTYCheckBox, form_->PTYComboBox));
    ASSERT_EQ(form_->PTYComboBox->lineEdit()->selectedText(), "None");
    typeKeys(c.keys);
    EXPECT_EQ(form_->PTYComboBox->currentText(), c.text);
    EXPECT_EQ(form_->PTYComboBox->lineEdit()->selectedText(), c.selected);
    EXPECT_EQ(form_->PTYComboBox->currentIndex(), c.index);

    // What the save sends and stores is the selected item.
    click(form_->SaveConfigButton);
    EXPECT_EQ(library_.numbers[kProgrammeTypeKey], c.index);
}

INSTANTIATE_TEST_SUITE_P(Keys, PtyCompletionTest,
                         testing::Values(
                             // The typed part keeps the user's case.
                             CompletionCase{"lower_n_completes_to_none", "n", "none", "one", 0},
                             CompletionCase{"upper_ne_completes_to_news", "NE", "NEws", "ws", 1},
                             CompletionCase{"backspace_after_news_selects_nothing", "News\b", "New",
                                            "", -1}),
                         caseName<CompletionCase>);

}  // namespace
