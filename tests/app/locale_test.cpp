// The window in a locale that names no language (C.UTF-8, as on a fresh machine): the program's
// own, Russian, code page is used, so Cyrillic typed into the window reaches the settings file
// as Cyrillic and the encoder transliterated. A program of its own, so that the locale is set
// before anything fixes the code page.
#include <cstdio>
#include <cstdlib>
#include <string>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "codepage.h"
#include "emulator_process.h"
#include "mask_edit.h"
#include "rds_dll.h"
#include "widget_test_support.h"
#include "window_fixture.h"

namespace {

using kem::test::EmulatorProcess;
using kem::test::EmulatorState;

class NoLanguageLocale : public kem::test::WindowFixture {
protected:
    kem::test::ScopedEnv locale_{"LC_ALL", "C.UTF-8"};

    // Empties the field, clicks into it and types.
    void typeInto(kem::widgets::MaskEdit* field, const QString& text) {
        field->write(QString());
        QTest::mouseClick(field, Qt::LeftButton);
        ASSERT_EQ(QApplication::focusWidget(), field);
        kem::widgets::testing::type(text);
    }
};

TEST_F(NoLanguageLocale, CyrillicReachesTheSettingsFileAndTheEncoderTransliterated) {
    ASSERT_EQ(kem::codepage::ansiCodePage(), "CP1251");
    EmulatorProcess emulator(dir_.path());
    SaveStIniFile(emulator.linkPath().c_str(), 1);
    kem::app::TMainForm& form = start();

    typeInto(form.PSMaskEdit, QStringLiteral("РАДИО"));
    typeInto(form.OutTextMaskEdit1, QStringLiteral("ПРИВЕТ"));
    EXPECT_EQ(form.PSMaskEdit->value(), QStringLiteral("РАДИО   "));
    QTest::mouseClick(form.SaveConfigButton, Qt::LeftButton);
    EXPECT_TRUE(dialogs_.boxes.empty());

    // The library stores the code page's bytes as UTF-8 text.
    const std::string file = kem::test::readFile(settingsPath());
    EXPECT_NE(file.find("2=\"РАДИО   \""), std::string::npos) << file;
    EXPECT_NE(file.find("4=\"ПРИВЕТ\""), std::string::npos) << file;
    EXPECT_EQ(std::string(ReadStIniFile(4)), "\xCF\xD0\xC8\xC2\xC5\xD2") << "CP1251 to the program";

    const auto state = emulator.waitForState(
        [](const EmulatorState& s) { return s.number("text_generation") >= 1; });
    ASSERT_TRUE(state) << emulator.standardError();
    EXPECT_EQ(state->bytes("text"), "PRIVET");

    // And back: the load shows the Cyrillic again.
    form.PSMaskEdit->write(QStringLiteral("CHANGED "));
    QTest::mouseClick(form.ReadFileConfigButton, Qt::LeftButton);
    EXPECT_EQ(form.PSMaskEdit->value(), QStringLiteral("РАДИО   "));
    EXPECT_EQ(form.OutTextEdit->text(), QStringLiteral("ПРИВЕТ"));
}

// Transliterated, a Cyrillic text may outgrow the 64 characters that go on air: the line
// under the control line says what is cut.
TEST_F(NoLanguageLocale, TheCutOfTheOnAirTextShowsUnderTheControlLine) {
    struct Case {
        const char* name;
        QString text;
        QString warning;  // empty: the text goes on air whole, nothing shows
    };
    const Case cases[] = {
        {"Fits", QStringLiteral("ПРИВЕТ ЩУКА"), QString()},
        // 20 characters in the code page; "щ" is "shch" on air, so 16 of them fit.
        {"GrowsPast64", QString(20, QChar(0x0449)),
         QStringLiteral("Не войдёт в эфир (4 симв.): щщщщ")},
    };
    for (const Case& c : cases) {
        SaveStIniFile(kem::codepage::unicodeToCodePage(c.text.toStdU32String(), "CP1251").c_str(),
                      4);
        kem::app::TMainForm& form = start();
        EXPECT_EQ(form.OutTextEdit->text(), c.text) << c.name << ": the control line shows it all";
        EXPECT_EQ(form.OutTextCutLabel->isVisibleTo(&form), !c.warning.isEmpty()) << c.name;
        if (!c.warning.isEmpty()) {
            EXPECT_EQ(form.OutTextCutLabel->text(), c.warning) << c.name;
            EXPECT_TRUE(form.OutTextCutLabel->toolTip().contains(
                QStringLiteral("В эфире: ") + QString(QStringLiteral("shch")).repeated(16)))
                << form.OutTextCutLabel->toolTip().toStdString();
        }
    }
}

// The control line's tool tip says what goes on air under the schemes of the [Text] section:
// the text and the PS, each by its own; without the section, the passport rules.
TEST_F(NoLanguageLocale, TheControlLinesToolTipShowsTheTextAndThePsOnAir) {
    struct Case {
        const char* name;
        const char* section;
        QString toolTip;
    };
    const Case cases[] = {
        {"Passport", "", QStringLiteral("В эфире: Radio Maiak\nPS в эфире: RUSSKOE ")},
        {"StationAndLookAlike", "[Text]\nRadioTextScheme=station\nPsScheme=lookalike\n",
         QStringLiteral("В эфире: Radio Mayak\nPS в эфире: PYCCKOE ")},
    };
    for (const Case& c : cases) {
        std::remove(settingsPath().c_str());
        SaveStIniFile(kem::codepage::utf8ToCodePage("РУССКОЕ", "CP1251").c_str(), 2);
        SaveStIniFile(kem::codepage::utf8ToCodePage("Радио Маяк", "CP1251").c_str(), 4);
        kem::test::writeFile(settingsPath(), kem::test::readFile(settingsPath()) + c.section);
        kem::app::TMainForm& form = start();
        EXPECT_EQ(form.OutTextEdit->text(), QStringLiteral("Радио Маяк")) << c.name;
        EXPECT_EQ(form.OutTextEdit->toolTip(), c.toolTip) << c.name;
    }
}

// A music note has no form on air and no place in the code page: the window leaves it out of
// the output text (never a '?', which stays for a '?' typed) and says so under the control line.
TEST_F(NoLanguageLocale, AMusicNoteIsLeftOutOfTheOutputTextAndNamed) {
    kem::app::TMainForm& form = start();
    typeInto(form.OutTextMaskEdit1, QStringLiteral("Хит ♪ ?"));
    QTest::mouseClick(form.OutTextMaskEdit2, Qt::LeftButton);
    EXPECT_EQ(form.OutTextEdit->text(), QStringLiteral("Хит ?"));
    EXPECT_EQ(form.OutTextMaskEdit1->value().trimmed(), QStringLiteral("Хит ?"));
    EXPECT_TRUE(form.OutTextCutLabel->isVisibleTo(&form));
    EXPECT_EQ(form.OutTextCutLabel->text(), QStringLiteral("Нет в наборе RDS, пропущено: ♪"));
    EXPECT_TRUE(form.OutTextEdit->toolTip().startsWith(QStringLiteral("В эфире: Khit ?\n")))
        << form.OutTextEdit->toolTip().toStdString();
}

}  // namespace
