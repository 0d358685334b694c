#include "completing_combo_box.h"

#include <ostream>

#include <QAbstractItemView>
#include <QLineEdit>
#include <QSignalSpy>
#include <QStringList>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>
#include <gtest/gtest.h>

#include "widget_test_support.h"

namespace {

using kem::widgets::CompletingComboBox;
using kem::widgets::testing::press;
using kem::widgets::testing::showActive;
using kem::widgets::testing::type;

class CompletingComboBoxTest : public testing::Test {
protected:
    void SetUp() override {
        auto* layout = new QVBoxLayout(&window_);
        before_ = new QLineEdit(&window_);
        box_ = new CompletingComboBox(&window_);
        after_ = new QLineEdit(&window_);
        layout->addWidget(before_);
        layout->addWidget(box_);
        layout->addWidget(after_);
        kem::widgets::fillWithProgrammeTypes(*box_);
        showActive(window_);
    }

    // Tab selects the box's whole text, so typing starts afresh.
    void tabIntoBox() {
        before_->setFocus();
        press(Qt::Key_Tab);
        ASSERT_EQ(QApplication::focusWidget(), box_);
        ASSERT_EQ(box_->lineEdit()->selectedText(), box_->currentText());
    }

    QWidget window_;
    QLineEdit* before_ = nullptr;
    CompletingComboBox* box_ = nullptr;
    QLineEdit* after_ = nullptr;
};

TEST_F(CompletingComboBoxTest, ProgrammeTypesByCodeAndNoneShownWithNoItemSelected) {
    // The RDS programme types in code order: an item's index is the code sent.
    const QStringList expected = {"None",
                                  "News",
                                  "Current Affairs",
                                  "Information",
                                  "Sport",
                                  "Education",
                                  "Drama",
                                  "Culture",
                                  "Science",
                                  "Varied",
                                  "Pop Music",
                                  "Rock Music",
                                  "Easy Listening Music",
                                  "Light classical",
                                  "Serious classical",
                                  "Other Music"};
    QStringList items;
    for (int i = 0; i < box_->count(); ++i)
        items << box_->itemText(i);
    EXPECT_EQ(items, expected);
    EXPECT_EQ(box_->currentText(), "None");
    EXPECT_EQ(box_->currentIndex(), -1);
    EXPECT_EQ(box_->lineEdit()->completer(), nullptr);
}

struct TypingCase {
    const char* name;
    const char* keys;  // '\b' is Backspace
    const char* text;
    const char* selected;
    int index;
};

void PrintTo(const TypingCase& c, std::ostream* os) {
    *os << c.name;
}

class CompletingComboBoxTypingTest : public CompletingComboBoxTest,
                                     public testing::WithParamInterface<TypingCase> {};

TEST_P(CompletingComboBoxTypingTest, KeysGiveTextSelectionAndItem) {
    tabIntoBox();
    QSignalSpy changed(box_, &CompletingComboBox::userChanged);
    for (const char* key = GetParam().keys; *key; ++key) {
        if (*key == '\b') {
            press(Qt::Key_Backspace);
        } else {
            type(QString(QChar::fromLatin1(*key)));
        }
    }
    EXPECT_EQ(box_->currentText(), GetParam().text);
    EXPECT_EQ(box_->lineEdit()->selectedText(), GetParam().selected);
    EXPECT_EQ(box_->currentIndex(), GetParam().index);
    EXPECT_GE(changed.count(), 1);
}

// "None" comes before "News" in the list, so a lone N completes to None.
INSTANTIATE_TEST_SUITE_P(
    ProgrammeTypes, CompletingComboBoxTypingTest,
    testing::Values(
        TypingCase{"n_completes_to_the_first_item", "N", "None", "one", 0},
        TypingCase{"typed_part_keeps_the_users_case", "NE", "NEws", "ws", 1},
        TypingCase{"mixed_case", "nEw", "nEws", "s", 1},
        TypingCase{"whole_item_typed", "News", "News", "", 1},
        TypingCase{"backspace_clears_the_item_even_when_the_text_is_one", "News\b", "New", "", -1},
        TypingCase{"backspace_first_deletes_the_completed_rest", "ne\b", "ne", "", -1},
        TypingCase{"backspace_never_completes", "None\b\b", "No", "", -1},
        TypingCase{"no_match_selects_nothing", "x", "x", "", -1},
        TypingCase{"match_lost_on_the_way", "Rox", "Rox", "", -1},
        TypingCase{"completion_into_a_longer_item", "rock", "rock Music", " Music", 11}),
    kem::widgets::testing::caseName<TypingCase>);

// Only a completion selects an item. Qt's Enter selects the item that the text equals, and
// reports it as the user's pick; leaving after an edit must not either.
TEST_F(CompletingComboBoxTest, EnterAndLeavingSelectNoItem) {
    tabIntoBox();
    type("Newsx");
    press(Qt::Key_Left);
    press(Qt::Key_Delete);
    ASSERT_EQ(box_->currentText(), "News");
    ASSERT_EQ(box_->currentIndex(), -1);

    QSignalSpy changed(box_, &CompletingComboBox::userChanged);
    press(Qt::Key_Return);
    EXPECT_EQ(box_->currentIndex(), -1);
    EXPECT_EQ(changed.count(), 0);
    press(Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), after_);
    EXPECT_EQ(box_->currentText(), "News");
    EXPECT_EQ(box_->currentIndex(), -1);
    EXPECT_EQ(changed.count(), 0);
}

TEST_F(CompletingComboBoxTest, ProgramWritesRunNoChange) {
    QSignalSpy changed(box_, &CompletingComboBox::userChanged);
    box_->setEditText("Sport");
    box_->setCurrentIndex(3);
    box_->setCurrentIndex(-1);
    box_->clear();
    box_->setEditText("PortComboBox");
    box_->addItem("/dev/ttyS0");
    box_->addItems({"/dev/ttyS1", "/dev/ttyUSB0"});
    EXPECT_EQ(changed.count(), 0);
    // Qt would select the first item added to an empty box, and show its text.
    EXPECT_EQ(box_->currentIndex(), -1);
    EXPECT_EQ(box_->currentText(), "PortComboBox");
}

TEST_F(CompletingComboBoxTest, PickFromTheListIsAUserChange) {
    QSignalSpy changed(box_, &CompletingComboBox::userChanged);
    box_->showPopup();
    QAbstractItemView* list = box_->view();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(list->window()));
    const QRect item = list->visualRect(list->model()->index(4, 0));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, item.center());
    EXPECT_EQ(box_->currentIndex(), 4);
    EXPECT_EQ(box_->currentText(), "Sport");
    EXPECT_EQ(changed.count(), 1);
}

// Keys that type no character keep Qt's behaviour, and still count as the user's change.
TEST_F(CompletingComboBoxTest, OtherEditingKeysAreUserChanges) {
    tabIntoBox();
    QSignalSpy changed(box_, &CompletingComboBox::userChanged);
    press(Qt::Key_Down);
    EXPECT_EQ(box_->currentIndex(), 0);
    EXPECT_EQ(changed.count(), 1);

    press(Qt::Key_Home);
    press(Qt::Key_Delete);
    EXPECT_EQ(box_->currentText(), "one");
    EXPECT_EQ(changed.count(), 2);
}

}  // namespace
