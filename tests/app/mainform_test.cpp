// The window as built: its controls, their captions and states, fonts, tab order and keys,
// on the offscreen platform.
#include "mainform.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QTest>
#include <gtest/gtest.h>

#include "mask_edit.h"
#include "recording_dialogs.h"
#include "recording_library.h"
#include "window_font.h"

namespace {

using kem::app::TMainForm;
using kem::test::RecordingDialogs;
using kem::test::RecordingLibrary;

// Every test gets a new window built over a recording library and recording dialogs. The tests
// preset values in the library before the window reads them, and look afterwards at the controls
// or at the list of calls the window made.
class MainFormTest : public testing::Test {
protected:
    void SetUp() override {
        // The fonts the program registers at its start: captions are measured in them.
        kem::app::registerWindowFonts();
        // A stored output text, so that the load leaves word mode off.
        library_.strings[4] = "KEM";
        // The port combo box shows this text although its list is still empty; the tests on the
        // port box compare against it.
        library_.strings[1] = "/dev/ttyS0";
        // -1 stands for no stored programme type: the PTY box then has no current index.
        library_.numbers[8] = -1;
        // The constructor already runs the load of the settings, so the library's values above
        // must be set before this line; set later, they would not reach the controls.
        form_ = std::make_unique<TMainForm>(library_, dialogs_);
        form_->show();
        form_->activateWindow();
        // Keyboard focus needs an active window. If it doesn't become active, the fatal assertion
        // in SetUp keeps the test body from running, so that no key is sent to a null focus
        // widget.
        ASSERT_TRUE(QTest::qWaitForWindowActive(form_.get()));
    }

    // Searches the whole tree under the window by object name. A wrong name and a widget of
    // another type than T both give null and a failure that doesn't stop the test, so a caller
    // that goes on to use the pointer in a loop asserts on it first.
    template <typename T = QWidget>
    T* control(const char* name) {
        auto* widget = form_->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }

    // Gives an empty string when nothing has the focus, so a lost focus shows up as a mismatch in
    // the compared names instead of a crash.
    QString focusName() {
        QWidget* focus = QApplication::focusWidget();
        // An editable combo box's line edit stands for the box.
        if (focus && qobject_cast<QComboBox*>(focus->parentWidget()))
            focus = focus->parentWidget();
        return focus ? focus->objectName() : QString();
    }

    // The window works on these two objects by reference. Members are destroyed in reverse order,
    // so form_ must stay declared last: the window then goes before the library and the dialogs it
    // uses.
    RecordingLibrary library_;
    RecordingDialogs dialogs_;
    std::unique_ptr<TMainForm> form_;
};

// A library with only the 15 functions can't say what goes on air: for the control line's tool
// tip the window asks it nothing beyond StrOutRDS, as before, and shows no tool tip.
TEST_F(MainFormTest, ControlLinesToolTipAsksTheOriginalLibraryNothingMore) {
    // Drops the calls recorded during the load, so that the second take() returns just what the
    // two writes and the repacking caused.
    library_.take();
    form_->PSMaskEdit->write(QStringLiteral("РАДИО"));
    form_->OutTextMaskEdit1->write(QStringLiteral("Маяк"));
    form_->RepackOutText();
    const std::vector<std::string> calls = library_.take();
    // The loop below would pass on an empty list; this makes sure the repacking did ask the
    // library something.
    EXPECT_FALSE(calls.empty());
    for (const std::string& call : calls)
        EXPECT_TRUE(call.starts_with("StrOutRDS ")) << call;
    EXPECT_TRUE(form_->OutTextEdit->toolTip().isEmpty());
}

TEST_F(MainFormTest, WindowHasItsCaptionAndFixedClientSize) {
    EXPECT_EQ(form_->windowTitle(), "KEM_RDS   v1.9");
    // Equal minimum and maximum sizes are how Qt expresses a fixed size.
    EXPECT_EQ(form_->minimumSize(), form_->maximumSize()) << "the size can't be dragged";
    EXPECT_TRUE(form_->windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_TRUE(form_->windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_EQ(form_->font().family(), "Tahoma");
    EXPECT_EQ(form_->font().pixelSize(), 11);
}

TEST_F(MainFormTest, GroupBoxesStandWhereTheyBelong) {
    struct Box {
        const char* name;
        const char* parent;
        QString caption;
    };
    const Box boxes[] = {
        {"RDSGroupBox", "MainForm", QStringLiteral("Параметры RDS сигнала")},
        {"AFGroupBox", "RDSGroupBox", "Alt. frequency (AF)"},
        {"TextGroupBox", "MainForm", QStringLiteral("Выводимый текст")},
        {"TimeGroupBox", "MainForm", QStringLiteral("Установка часов")},
        {"PortGroupBox", "MainForm", QStringLiteral("Порт кодера")},
        {"OutGroupBox", "MainForm", QStringLiteral("Монитор вывода")},
        {"ConfigGroupBox", "MainForm", QStringLiteral("Конфигурация")},
    };
    // One box is nested: AFGroupBox lies in RDSGroupBox, so its place is checked against that box
    // and not against the window.
    for (const Box& box : boxes) {
        auto* group = control<QGroupBox>(box.name);
        ASSERT_NE(group, nullptr);
        EXPECT_EQ(group->parentWidget()->objectName(), box.parent) << box.name;
        EXPECT_EQ(group->title(), box.caption) << box.name;
        // The caption fits between the frame's sides, and the box in its parent.
        EXPECT_LE(group->fontMetrics().horizontalAdvance(box.caption), group->width() - 4)
            << box.name;
        EXPECT_TRUE(group->parentWidget()->rect().contains(group->geometry())) << box.name;
    }
}

// What the user sees of each control: nothing cut off by its parent, no control covering a
// sibling, every caption whole at the window's fonts.
TEST_F(MainFormTest, NoControlIsClippedOrCoveredAndEveryCaptionFits) {
    // The search is recursive, so it also returns the inner parts of composite widgets, which the
    // two conditions below filter out.
    const auto widgets = form_->findChildren<QWidget*>();
    for (QWidget* widget : widgets) {
        // Hidden widgets and separate windows take no room here, and a widget without a name
        // couldn't be identified in a failure message.
        if (!widget->isVisible() || widget->objectName().isEmpty() || widget->isWindow())
            continue;
        // The parts of composite widgets (a combo box's line edit) are drawn by their owner.
        QWidget* parent = widget->parentWidget();
        if (!qobject_cast<QGroupBox*>(parent) && parent != form_.get())
            continue;
        const QString name = widget->objectName();
        // geometry() is given in the parent's coordinates and the parent's rect() starts at 0,0,
        // so the two can be compared without any mapping.
        EXPECT_TRUE(parent->rect().contains(widget->geometry())) << name.toStdString();
        // A label's box may reach under its field; what must stay clear is its text.
        QRect shown = widget->geometry();
        if (auto* label = qobject_cast<QLabel*>(widget)) {
            const QSize text(label->fontMetrics().horizontalAdvance(label->text()),
                             label->fontMetrics().height());
            // Places a rectangle of the text's size where the label's alignment draws it, then
            // moves it from the label's coordinates to the parent's, in which the siblings are
            // given. For instance, a text 40 by 13 in a 100 by 15 label at (10, 20), aligned right
            // and centred vertically, lands at (60, 1) in the label and at (70, 21) in the parent.
            shown = QStyle::alignedRect(label->layoutDirection(), label->alignment(), text,
                                        label->contentsRect())
                        .translated(label->pos());
        }
        for (QObject* child : parent->children()) {
            auto* sibling = qobject_cast<QWidget*>(child);
            // Labels are passed over as siblings because their boxes may reach under a field. A
            // label's text is still checked against the fields when the outer loop comes to the
            // label itself.
            if (!sibling || sibling == widget || !sibling->isVisible() || sibling->isWindow() ||
                qobject_cast<QLabel*>(sibling))
                continue;
            // Rectangles that merely touch don't intersect; a single shared pixel is enough to
            // fail.
            EXPECT_FALSE(shown.intersects(sibling->geometry()))
                << name.toStdString() << " covers " << sibling->objectName().toStdString();
        }
        if (auto* label = qobject_cast<QLabel*>(widget)) {
            EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()),
                      label->contentsRect().width())
                << name.toStdString();
            EXPECT_LE(label->fontMetrics().height(), label->contentsRect().height())
                << name.toStdString();
        }
        // A QCheckBox is a QAbstractButton too, so it has to be asked for first. Its size hint
        // counts the indicator and the gap beside it, which the text's width alone would miss.
        if (auto* box = qobject_cast<QCheckBox*>(widget)) {
            EXPECT_LE(box->sizeHint().width(), box->width()) << name.toStdString();
        } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
            // Inside the button's frame, a pixel or two each side.
            EXPECT_LE(button->fontMetrics().horizontalAdvance(button->text()), button->width() - 4)
                << name.toStdString();
        }
        if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
            // displayText() is what is drawn, with the input mask's characters in it, so that is
            // the text that has to fit.
            EXPECT_LE(edit->fontMetrics().horizontalAdvance(edit->displayText()),
                      edit->contentsRect().width())
                << name.toStdString();
        }
    }
}

TEST_F(MainFormTest, ControlsCarryTheirNamesTextsAndStates) {
    // One row for each control: its object name, the group box that must be its direct parent, its
    // text and whether it takes input after the load.
    struct Control {
        const char* name;
        const char* group;
        QString text;
        bool enabled;
    };
    // The masked fields' texts come from the load (QString(): not looked at here).
    const Control controls[] = {
        {"PSLabel", "RDSGroupBox", "Programme Service name (PS): ", true},
        {"PSMaskEdit", "RDSGroupBox", QString(), true},
        {"PILabel", "RDSGroupBox", "Programme Identification (PI):", true},
        {"PIMaskEdit", "RDSGroupBox", QString(), true},
        {"TPCheckBox", "RDSGroupBox", "Traffic Programme (TP)", true},
        {"TACheckBox", "RDSGroupBox", "Traffic Announcement (TA)", true},
        {"MSCheckBox", "RDSGroupBox", "Music (MS)", true},
        {"STCheckBox", "RDSGroupBox", "Stereo", true},
        {"AHCheckBox", "RDSGroupBox", "Artificial Head", true},
        {"CompCheckBox", "RDSGroupBox", "Compressed", true},
        {"NoSPTYCheckBox", "RDSGroupBox", "No Static PTY", true},
        {"PTYLabel", "RDSGroupBox", "Programme Type (PTY):", true},
        {"AF1MaskEdit", "AFGroupBox", QString(), true},
        {"AF2MaskEdit", "AFGroupBox", QString(), true},
        {"AF3MaskEdit", "AFGroupBox", QString(), true},
        {"TimeScrollLabel", "TextGroupBox", QStringLiteral("Время смены информации:"), true},
        {"TimeSwitchMaskEdit", "TextGroupBox", QString(), true},
        {"SymbNumLabel", "TextGroupBox", QStringLiteral("Число символов:"), true},
        {"SymbNumMaskEdit", "TextGroupBox", QString(), true},
        {"WordCheckBox", "TextGroupBox", QStringLiteral("Выводить пословно"), true},
        {"OutTextLabel", "TextGroupBox", QStringLiteral("Выводимый текст:"), true},
        {"OutTextMaskEdit1", "TextGroupBox", QString(), true},
        {"OutTextMaskEdit8", "TextGroupBox", QString(), true},
        {"ControlTextLabel", "TextGroupBox", QStringLiteral("Контроль строки:"), true},
        {"OutTextEdit", "TextGroupBox", QString(), true},
        {"TimeLabel", "TimeGroupBox", QStringLiteral("Часы в кодере:"), false},
        {"CoderTimeEdit", "TimeGroupBox", "00:00", false},
        {"TimeCheckBox", "TimeGroupBox", QStringLiteral("Обновлять автоматически"), false},
        {"TimeButton", "TimeGroupBox", QStringLiteral("Обновить"), true},
        {"PortButton", "PortGroupBox", QStringLiteral("Выбрать"), true},
        {"VerTxtLabel", "PortGroupBox", QStringLiteral("Версия ПО кодера:"), false},
        {"VerLabel", "PortGroupBox", "v.0.0", false},
        {"OutCheckBox", "OutGroupBox", QStringLiteral("Вкл. монитор"), false},
        {"OutLabel", "OutGroupBox", QStringLiteral("Сейчас в эфире:"), false},
        {"OnAirEdit", "OutGroupBox", "--------", false},
        {"ReadDeviceButton", "ConfigGroupBox", QStringLiteral("Прочитать из кодера"), false},
        {"ReadFileConfigButton", "ConfigGroupBox", QStringLiteral("Прочитать из файла"), true},
        {"SaveConfigButton", "ConfigGroupBox", QStringLiteral("Записать"), true},
    };
    for (const Control& c : controls) {
        QWidget* widget = control(c.name);
        ASSERT_NE(widget, nullptr);
        EXPECT_EQ(widget->parentWidget()->objectName(), c.group) << c.name;
        // isEnabled() gives the effective state: a control inside a disabled parent would count as
        // disabled as well.
        EXPECT_EQ(widget->isEnabled(), c.enabled) << c.name;
        EXPECT_TRUE(widget->isVisible()) << c.name;
        QString text;
        if (auto* label = qobject_cast<QLabel*>(widget))
            text = label->text();
        if (auto* button = qobject_cast<QAbstractButton*>(widget))
            text = button->text();
        if (auto* edit = qobject_cast<QLineEdit*>(widget))
            text = edit->displayText();
        // Only a null QString skips the comparison. An expected text of "" is empty but not null,
        // so it would still be compared.
        if (!c.text.isNull()) {
            EXPECT_EQ(text, c.text) << c.name;
        }
        // Nothing clipped: the control lies inside its group box.
        EXPECT_TRUE(widget->parentWidget()->rect().contains(widget->geometry())) << c.name;
    }
    auto* pty = control<QComboBox>("PTYComboBox");
    // The 16 types have the indexes 0 to 15, so itemText(15) below is the last one.
    EXPECT_EQ(pty->count(), 16);
    // Index -1 and the text "None" hold at the same time, so the text shown here can't be used to
    // tell whether a type was chosen.
    EXPECT_EQ(pty->currentIndex(), -1);
    EXPECT_EQ(pty->currentText(), "None") << "no type stored: the box keeps its first text";
    EXPECT_EQ(pty->itemText(15), "Other Music");
    auto* port = control<QComboBox>("PortComboBox");
    // The list stays empty until PortButton is clicked.
    EXPECT_EQ(port->count(), 0);
    EXPECT_EQ(port->currentText(), "/dev/ttyS0") << "the port's text comes from the settings";
    EXPECT_TRUE(control<QLineEdit>("OutTextEdit")->isReadOnly());
}

TEST_F(MainFormTest, FieldsUseTheirFontsAndCentreTheirText) {
    for (const char* name : {"PSMaskEdit", "PIMaskEdit", "AF1MaskEdit", "TimeSwitchMaskEdit",
                             "SymbNumMaskEdit", "OutTextMaskEdit3"}) {
        auto* edit = control<QLineEdit>(name);
        EXPECT_EQ(edit->font().pixelSize(), 12) << name;
        // fixedPitch() on the font tells what was asked for, QFontInfo what the system actually
        // picked; either one is enough, since a family can be fixed pitch without the request
        // saying so.
        EXPECT_TRUE(edit->font().fixedPitch() || QFontInfo(edit->font()).fixedPitch()) << name;
        // The alignment also carries a vertical flag, so only the horizontal bit is compared.
        EXPECT_EQ(edit->alignment() & Qt::AlignHCenter, Qt::AlignHCenter) << name;
    }
    EXPECT_TRUE(control<QLineEdit>("PSMaskEdit")->font().bold());
    EXPECT_EQ(control<QLineEdit>("OutTextEdit")->font().pixelSize(), 9);
    EXPECT_TRUE(control<QLineEdit>("OutTextEdit")->font().bold());
    EXPECT_TRUE(control<QLineEdit>("OnAirEdit")->font().bold());
    EXPECT_TRUE(control("VerLabel")->font().italic());
    EXPECT_EQ(control("VerLabel")->font().pixelSize(), 13);
}

TEST_F(MainFormTest, TabWalksTheOrderBothWaysAndWrapsRound) {
    // Controls that are disabled after the load, such as TimeCheckBox and ReadDeviceButton, are
    // passed by and so don't appear. OutTextEdit does, since read-only fields still take the
    // focus.
    const QStringList order = {
        "PSMaskEdit",           "PIMaskEdit",         "TPCheckBox",       "TACheckBox",
        "MSCheckBox",           "STCheckBox",         "AHCheckBox",       "CompCheckBox",
        "NoSPTYCheckBox",       "PTYComboBox",        "AF1MaskEdit",      "AF2MaskEdit",
        "AF3MaskEdit",          "TimeSwitchMaskEdit", "SymbNumMaskEdit",  "WordCheckBox",
        "OutTextMaskEdit1",     "OutTextMaskEdit2",   "OutTextMaskEdit3", "OutTextMaskEdit4",
        "OutTextMaskEdit5",     "OutTextMaskEdit6",   "OutTextMaskEdit7", "OutTextMaskEdit8",
        "OutTextEdit",          "TimeButton",         "PortComboBox",     "PortButton",
        "ReadFileConfigButton", "SaveConfigButton"};
    ASSERT_EQ(focusName(), "PSMaskEdit") << "the first control has the focus at start";
    QStringList forward;
    for (int i = 0; i < order.size(); ++i) {
        // The name is noted before the key is pressed, so the list starts with the control focused
        // at the start, and the 30th Tab goes from SaveConfigButton back to PSMaskEdit.
        forward << focusName();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    EXPECT_EQ(forward, order);
    EXPECT_EQ(focusName(), "PSMaskEdit") << "Tab wraps round";
    QStringList backward;
    for (int i = 0; i < order.size(); ++i) {
        // Here the key comes first: the first press goes from PSMaskEdit round to
        // SaveConfigButton, the last one arrives at PSMaskEdit. Prepending turns the walk round,
        // so it can be compared with the same list.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
        backward.prepend(focusName());
    }
    EXPECT_EQ(backward, order);
}

TEST_F(MainFormTest, SpaceTogglesACheckBoxAndPressesAButton) {
    auto* tp = control<QCheckBox>("TPCheckBox");
    tp->setFocus();
    // keyClick sends both press and release; a button reacts to Space on the release.
    QTest::keyClick(tp, Qt::Key_Space);
    EXPECT_TRUE(tp->isChecked());
    QTest::keyClick(tp, Qt::Key_Space);
    EXPECT_FALSE(tp->isChecked());

    auto* read = control<QPushButton>("ReadFileConfigButton");
    int clicks = 0;
    // The count shows that one press of the key gives exactly one click, not merely that the
    // button reacted.
    QObject::connect(read, &QPushButton::clicked, form_.get(), [&] { ++clicks; });
    read->setFocus();
    QTest::keyClick(read, Qt::Key_Space);
    EXPECT_EQ(clicks, 1);
}

// A port name can be longer than the box is wide: the tool tip shows the whole text, as loaded,
// typed or picked.
TEST_F(MainFormTest, PortBoxShowsItsWholeTextAsAToolTip) {
    auto* port = control<QComboBox>("PortComboBox");
    EXPECT_EQ(port->toolTip(), "/dev/ttyS0") << "as loaded";

    const QString longName =
        QStringLiteral("/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A1B2C3-if00");
    // The names must be in the library before the click, which makes the window fetch the list.
    library_.ports = {longName.toStdString()};
    QTest::mouseClick(control<QPushButton>("PortButton"), Qt::LeftButton);
    port->setCurrentIndex(0);
    EXPECT_EQ(port->toolTip(), longName) << "as picked";

    // With the whole text selected, the first typed character replaces the long name; otherwise
    // the new name would be mixed into it.
    port->lineEdit()->selectAll();
    QTest::keyClicks(port->lineEdit(), "/dev/ttyUSB1");
    EXPECT_EQ(port->toolTip(), "/dev/ttyUSB1") << "as typed";
}

}  // namespace
