#include "mask_edit.h"

#include <memory>

#include <QClipboard>
#include <QKeyEvent>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>
#include <gtest/gtest.h>

#include "code_points.h"
#include "typing.h"
#include "widget_test_support.h"

namespace {

using kem::widgets::MaskEdit;
using kem::widgets::testing::press;
using kem::widgets::testing::showActive;
using kem::widgets::testing::type;

// Plain Qt focus handling around the fields: Tab and clicks enter them as in the window.
class MaskEditTest : public testing::Test {
protected:
    void SetUp() override {
        auto* layout = new QVBoxLayout(&window_);
        before_ = new QLineEdit(&window_);
        pi_ = new MaskEdit(kem::fields::kPIField, &window_);
        ps_ = new MaskEdit(kem::fields::kPSField, &window_);
        af_ = new MaskEdit(kem::fields::kAFField, &window_);
        for (QWidget* w : {static_cast<QWidget*>(before_), static_cast<QWidget*>(pi_),
                           static_cast<QWidget*>(ps_), static_cast<QWidget*>(af_)})
            layout->addWidget(w);
        showActive(window_);
    }

    // Enters `field` by Tab from the widget before it in the tab chain.
    void tabInto(MaskEdit* field) {
        QWidget* previous = field->previousInFocusChain();
        previous->setFocus();
        press(Qt::Key_Tab);
        ASSERT_EQ(QApplication::focusWidget(), field);
    }

    // A point of the field where a click puts the caret before position `position`.
    static QPoint pointAt(MaskEdit* field, int position) {
        for (int x = 0; x < field->width(); ++x) {
            const QPoint point(x, field->height() / 2);
            if (field->cursorPositionAt(point) == position)
                return point;
        }
        ADD_FAILURE() << "no point for position " << position;
        return {};
    }

    QWidget window_;
    QLineEdit* before_ = nullptr;
    MaskEdit* pi_ = nullptr;
    MaskEdit* ps_ = nullptr;
    MaskEdit* af_ = nullptr;
};

TEST_F(MaskEditTest, ShowsEveryPositionWithTheFillCharacter) {
    EXPECT_EQ(pi_->displayText(), "    ");
    EXPECT_EQ(af_->displayText(), "   . ");
    EXPECT_EQ(pi_->value(), "    ");
    EXPECT_EQ(af_->value(), "");
    EXPECT_EQ(pi_->alignment(), Qt::AlignCenter);
}

TEST_F(MaskEditTest, KeyboardEntrySelectsAllAndTypingStartsAtTheFirstPosition) {
    pi_->write("AB12");
    tabInto(pi_);
    EXPECT_EQ(pi_->selectedText(), "AB12");

    type("1f");
    EXPECT_EQ(pi_->displayText(), "1F  ");
    EXPECT_EQ(pi_->value(), "1F  ");
    EXPECT_EQ(pi_->cursorPosition(), 2);
    EXPECT_FALSE(pi_->hasSelectedText());
    EXPECT_TRUE(pi_->isEdited());
}

// The frequency fields keep the caret where it was, so the user can correct one digit.
TEST_F(MaskEditTest, FrequencyFieldKeepsItsCaretOnKeyboardEntry) {
    af_->write("1015");
    tabInto(af_);
    EXPECT_FALSE(af_->hasSelectedText());
    press(Qt::Key_End);
    press(Qt::Key_Tab, Qt::ShiftModifier);
    ASSERT_EQ(QApplication::focusWidget(), ps_);
    press(Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), af_);
    EXPECT_FALSE(af_->hasSelectedText());
    EXPECT_EQ(af_->cursorPosition(), 5);

    press(Qt::Key_Backspace);
    EXPECT_EQ(af_->displayText(), "101. ");
}

TEST_F(MaskEditTest, MouseEntryPutsTheCaretWhereClicked) {
    pi_->write("ABCD");
    before_->setFocus();
    QTest::mouseClick(pi_, Qt::LeftButton, Qt::NoModifier, pointAt(pi_, 2));
    ASSERT_EQ(QApplication::focusWidget(), pi_);
    EXPECT_FALSE(pi_->hasSelectedText());
    EXPECT_EQ(pi_->cursorPosition(), 2);

    type("z");
    EXPECT_EQ(pi_->displayText(), "ABZD");
}

TEST_F(MaskEditTest, RefusedCharacterBeepsAndChangesNothing) {
    QSignalSpy rejected(pi_, &QLineEdit::inputRejected);
    QSignalSpy changed(pi_, &MaskEdit::displayChanged);
    pi_->write("AB");
    changed.clear();
    tabInto(pi_);
    press(Qt::Key_Home);
    type("-");
    EXPECT_EQ(rejected.count(), 1);
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(pi_->displayText(), "AB  ");

    tabInto(af_);
    type("x");
    EXPECT_EQ(af_->displayText(), "   . ");
}

TEST_F(MaskEditTest, TypesAnyScriptAsOnePositionPerCharacter) {
    tabInto(ps_);
    type(QString::fromUtf8("Жук 1"));
    EXPECT_EQ(ps_->displayText(), QString::fromUtf8("Жук 1   "));
    EXPECT_EQ(ps_->value(), QString::fromUtf8("Жук 1   "));
}

TEST_F(MaskEditTest, DisplayChangedRunsExactlyWhenTheDisplayChanges) {
    QSignalSpy changed(pi_, &MaskEdit::displayChanged);
    auto changesFrom = [&](auto action) {
        changed.clear();
        action();
        return changed.count();
    };

    EXPECT_EQ(changesFrom([&] { pi_->write("12"); }), 1);
    EXPECT_EQ(changesFrom([&] { pi_->write("12"); }), 0) << "same value";
    EXPECT_EQ(changesFrom([&] { pi_->write("12  "); }), 0) << "spaces are unfilled positions";
    EXPECT_EQ(pi_->write("12"), false);

    tabInto(pi_);
    EXPECT_EQ(changesFrom([&] { type("3"); }), 1) << "typing over the selection";
    EXPECT_EQ(changesFrom([&] { type("?"); }), 0) << "refused";
    EXPECT_EQ(changesFrom([&] { press(Qt::Key_Home); }), 0);
    EXPECT_EQ(changesFrom([&] { press(Qt::Key_Backspace); }), 0) << "nothing before the caret";
    EXPECT_EQ(changesFrom([&] { press(Qt::Key_Delete); }), 1);
    EXPECT_EQ(changesFrom([&] { press(Qt::Key_Escape); }), 1) << "back to 12";
    EXPECT_EQ(pi_->displayText(), "12  ");
    EXPECT_EQ(changesFrom([&] { press(Qt::Key_Escape); }), 0) << "nothing left to restore";
    EXPECT_EQ(changesFrom([&] { pi_->write(""); }), 1);
}

// Esc goes back to the value at entry, not to the value at the last keystroke.
TEST_F(MaskEditTest, EscRestoresTheValueTheFieldHadWhenEntered) {
    pi_->write("AB12");
    tabInto(pi_);
    type("9");
    press(Qt::Key_Right);
    type("8");
    EXPECT_EQ(pi_->displayText(), "9 8 ");
    press(Qt::Key_Escape);
    EXPECT_EQ(pi_->displayText(), "AB12");
    EXPECT_FALSE(pi_->isEdited());
}

TEST_F(MaskEditTest, ClipboardGoesThroughTheFieldsRules) {
    QClipboard* clipboard = QApplication::clipboard();
    clipboard->setText("1a-bcd");
    tabInto(pi_);
    press(Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(pi_->displayText(), "1A B") << "upper-cased, a refused character left unfilled, "
                                             "the rest dropped";

    press(Qt::Key_A, Qt::ControlModifier);
    press(Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(clipboard->text(), "1A B");

    press(Qt::Key_Home);
    press(Qt::Key_Right, Qt::ShiftModifier);
    press(Qt::Key_Right, Qt::ShiftModifier);
    press(Qt::Key_X, Qt::ControlModifier);
    EXPECT_EQ(clipboard->text(), "1A");
    EXPECT_EQ(pi_->displayText(), "   B");
    EXPECT_EQ(pi_->value(), "   B");

    // The field's own paste, not QLineEdit's, also through a MaskEdit pointer.
    clipboard->setText("zz");
    pi_->paste();
    EXPECT_EQ(pi_->displayText(), "ZZ B");
}

TEST(TypingTest, KeysThatTypeCharacters) {
    const struct {
        const char* name;
        Qt::KeyboardModifiers modifiers;
        QString text;
        bool types;
    } cases[] = {
        {"letter", Qt::NoModifier, "a", true},
        {"shifted", Qt::ShiftModifier, "A", true},
        {"keypad digit", Qt::KeypadModifier, "5", true},
        {"space", Qt::NoModifier, " ", true},
        {"Ctrl command", Qt::ControlModifier, "a", false},
        {"Ctrl+Shift command", Qt::ControlModifier | Qt::ShiftModifier, "A", false},
        {"AltGr character", Qt::ControlModifier | Qt::AltModifier, "@", true},
        {"zero-width joiner with Ctrl+Shift", Qt::ControlModifier | Qt::ShiftModifier,
         QString(QChar(0x200D)), true},
        {"control character", Qt::NoModifier, "\x1b", false},
        {"no text", Qt::NoModifier, "", false},
        {"character beyond the BMP", Qt::NoModifier, QString::fromUtf8("\U0001F600"), true},
    };
    for (const auto& c : cases) {
        const QKeyEvent event(QEvent::KeyPress, Qt::Key_unknown, c.modifiers, c.text);
        EXPECT_EQ(kem::widgets::typesText(event), c.types) << c.name;
    }
}

TEST(CodePointsTest, PositionsCountCharactersNotUtf16Units) {
    const QString text = QString::fromUtf8("a\U0001F600b");  // the emoji takes two UTF-16 units
    ASSERT_EQ(text.size(), 4);
    EXPECT_EQ(kem::widgets::toCodePoints(text).size(), 3u);
    EXPECT_EQ(kem::widgets::codePointIndex(text, 1), 1u);
    EXPECT_EQ(kem::widgets::codePointIndex(text, 2), 1u) << "inside the pair";
    EXPECT_EQ(kem::widgets::codePointIndex(text, 3), 2u);
    EXPECT_EQ(kem::widgets::codePointIndex(text, 9), 3u);
    EXPECT_EQ(kem::widgets::utf16Position(text, 2), 3);
    EXPECT_EQ(kem::widgets::utf16Position(text, 7), 4);
    EXPECT_EQ(kem::widgets::fromCodePoints(kem::widgets::toCodePoints(text)), text);
}

}  // namespace

namespace {

// A click into a centred field lands anywhere in its row: the caret never stays past the first
// unfilled position, so typing goes on where the text ends.
struct ClickCase {
    const char* name;
    const kem::fields::FieldSetup* setup;
    const char* before;  // typed into the field first, from its first position
    int clickAt;         // the position the click falls on (x of the field's centre when -1)
    const char* typed;
    const char* display;
};

void PrintTo(const ClickCase& c, std::ostream* os) {
    *os << c.name;
}

const ClickCase kClickCases[] = {
    {"EmptyPIAtItsCentre", &kem::fields::kPIField, "", -1, "c201", "C201"},
    {"EmptyPIAtItsEnd", &kem::fields::kPIField, "", 4, "c201", "C201"},
    {"HalfPIPastTheText", &kem::fields::kPIField, "c2", 4, "01", "C201"},
    {"HalfPIInTheText", &kem::fields::kPIField, "c2", 1, "x", "CX  "},
    {"EmptyAFAtItsCentre", &kem::fields::kAFField, "", -1, "1015", "101.5"},
    {"EmptyAFAtItsEnd", &kem::fields::kAFField, "", 5, "1015", "101.5"},
    {"HalfAFPastThePoint", &kem::fields::kAFField, "10", 5, "15", "101.5"},
    {"EmptyFragmentAtItsCentre", &kem::fields::kOutTextField, "", -1, "ABC", "ABC_____"},
    {"HalfFragmentAtItsEnd", &kem::fields::kOutTextField, "HELLO", 8, "!", "HELLO!__"},
    {"HalfFragmentInTheText", &kem::fields::kOutTextField, "HELLO", 1, "A", "HALLO___"},
};

class ClickThenType : public testing::TestWithParam<ClickCase> {};

TEST_P(ClickThenType, TypingStartsNoLaterThanTheFirstUnfilledPosition) {
    const ClickCase& c = GetParam();
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* other = new QLineEdit(&window);
    auto* field = new MaskEdit(*c.setup, &window);
    field->setMinimumWidth(110);
    layout->addWidget(other);
    layout->addWidget(field);
    showActive(window);
    if (*c.before) {
        field->setFocus();
        press(Qt::Key_Home);
        type(QString::fromUtf8(c.before));
    }
    other->setFocus();

    QPoint point(field->width() / 2, field->height() / 2);
    if (c.clickAt >= 0) {
        bool found = false;
        for (int x = 0; x < field->width() && !found; ++x) {
            point = QPoint(x, field->height() / 2);
            found = field->cursorPositionAt(point) == c.clickAt;
        }
        ASSERT_TRUE(found) << "no point for position " << c.clickAt;
    }
    QTest::mouseClick(field, Qt::LeftButton, Qt::NoModifier, point);
    ASSERT_EQ(QApplication::focusWidget(), field);
    type(QString::fromUtf8(c.typed));
    EXPECT_EQ(field->displayText(), QString::fromUtf8(c.display));
}

INSTANTIATE_TEST_SUITE_P(Fields, ClickThenType, testing::ValuesIn(kClickCases),
                         [](const auto& test) { return std::string(test.param.name); });

}  // namespace
