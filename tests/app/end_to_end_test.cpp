// The main path end to end: the operator fills the real window with the keyboard and
// presses "Записать" and "Обновить"; the real library sends it over a pseudo-terminal to
// the emulator, whose state and whose RDS group stream, read back by libv4l2rds, must
// equal the window.
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>

#include "clock.h"
#include "completing_combo_box.h"
#include "emulator_process.h"
#include "mask_edit.h"
#include "rds_dll.h"
#include "rds_readback.h"
#include "scoped_env.h"
#include "widget_test_support.h"
#include "window_fixture.h"

namespace {

using kem::test::EmulatorProcess;
using kem::test::EmulatorState;
using kem::widgets::testing::press;
using kem::widgets::testing::type;

const std::string kText = "KEM FM 101.5 ROCKS";

class EndToEndTest : public kem::test::WindowFixture {
protected:
    static QString focusName() {
        QWidget* focus = QApplication::focusWidget();
        if (focus && qobject_cast<QComboBox*>(focus->parentWidget()))
            focus = focus->parentWidget();
        return focus ? focus->objectName() : QString();
    }

    // Fills every field from the keyboard alone, from the first control of the tab order.
    void fillWithTheKeyboard() {
        ASSERT_EQ(focusName(), "PSMaskEdit");
        type("KEM FM");
        press(Qt::Key_Tab);
        type("c201");  // upper-cased as typed
        press(Qt::Key_Tab);
        press(Qt::Key_Space);  // TP
        press(Qt::Key_Tab);    // TA stays off
        press(Qt::Key_Tab);
        press(Qt::Key_Space);  // MS
        press(Qt::Key_Tab);
        press(Qt::Key_Space);  // stereo
        press(Qt::Key_Tab);    // artificial head stays off
        press(Qt::Key_Tab);
        press(Qt::Key_Space);  // compressed
        press(Qt::Key_Tab);
        press(Qt::Key_Space);  // no static PTY
        press(Qt::Key_Tab);
        ASSERT_EQ(focusName(), "PTYComboBox");
        type("pop");  // completes to "pop Music"
        press(Qt::Key_Tab);
        ASSERT_EQ(focusName(), "AF1MaskEdit");
        type("1015");
        press(Qt::Key_Tab);
        type("0876");
        press(Qt::Key_Tab);
        type("0980");
        press(Qt::Key_Tab);  // leaving the group sorts: 87.6, 98.0, 101.5
        ASSERT_EQ(focusName(), "TimeSwitchMaskEdit");
        type("01");
        // A new settings file starts in word mode, the count hidden: word mode off, then
        // back to the count.
        press(Qt::Key_Tab);
        ASSERT_EQ(focusName(), "WordCheckBox");
        press(Qt::Key_Space);
        press(Qt::Key_Backtab);
        ASSERT_EQ(focusName(), "SymbNumMaskEdit");
        type("4");
        press(Qt::Key_Tab);
        press(Qt::Key_Tab);
        ASSERT_EQ(focusName(), "OutTextMaskEdit1");
        type("KEM FM 1");
        press(Qt::Key_Tab);
        type("01.5 ROC");
        press(Qt::Key_Tab);
        type("KS");
        press(Qt::Key_Tab);
        ASSERT_TRUE(dialogs_.boxes.empty()) << dialogs_.boxes.front().text.toStdString();
    }

    void expectStateEqualsTheWindow(const EmulatorState& s) {
        EXPECT_EQ(s.at("pi"), "0xC201");
        EXPECT_EQ(s.number("tp"), 1);
        EXPECT_EQ(s.number("ta"), 0);
        EXPECT_EQ(s.number("ms"), 1);
        EXPECT_EQ(s.number("di_stereo"), 1);
        EXPECT_EQ(s.number("di_artificial_head"), 0);
        EXPECT_EQ(s.number("di_compressed"), 1);
        EXPECT_EQ(s.number("di_dynamic_pty"), 1);
        EXPECT_EQ(s.number("pty"), 10);
        EXPECT_EQ(s.number("af_count"), 3);
        EXPECT_EQ(s.at("af_codes"), "1,105,140");
        EXPECT_EQ(s.number("switch_time"), 1);
        EXPECT_EQ(s.number("chars_per_step"), 4);
        EXPECT_EQ(s.bytes("text"), kText);
    }

    // What a receiver reads of the window's fields (the PS apart: each protocol shows its own).
    static void expectAirEqualsTheWindow(const kem::test::Readback& r) {
        EXPECT_EQ(r.pi, 0xC201);
        EXPECT_EQ(r.pty, 10) << "Pop Music";
        EXPECT_EQ(r.tp, true);
        EXPECT_EQ(r.ta, false);
        EXPECT_EQ(r.ms, true);
        EXPECT_EQ(r.di, 0b1101) << "stereo, compressed, dynamic PTY";
        EXPECT_TRUE(r.afComplete);
        EXPECT_EQ(r.afMHz, (std::vector<double>{87.6, 98.0, 101.5}));
        EXPECT_EQ(r.radioText, kText);
    }

    // The last clock on air is the UTC minute of "Обновить", pressed between `before` and
    // `after`, with the zone's offset.
    static void expectClockOfThePress(const kem::test::Readback& r,
                                      const kem::encoder::ClockBytes& before,
                                      const kem::encoder::ClockBytes& after) {
        ASSERT_FALSE(r.clocks.empty());
        const auto& clock = r.clocks.back();
        const auto sent = [&](const kem::encoder::ClockBytes& b) {
            return clock.hour == b.hour && clock.minute == b.minute;
        };
        EXPECT_TRUE(sent(before) || sent(after)) << "the UTC time of the press";
        EXPECT_EQ(clock.offsetHalfHours, static_cast<int8_t>(before.offset));
    }
};

TEST_F(EndToEndTest, WrittenWindowReachesTheEncoderAndComesBackFromTheFile) {
    EmulatorProcess emulator(dir_.path());
    SaveStIniFile(emulator.linkPath().c_str(), 1);
    kem::app::TMainForm& form = start();
    fillWithTheKeyboard();
    EXPECT_EQ(form.PIMaskEdit->value(), "C201");
    EXPECT_EQ(form.AF1MaskEdit->value(), "876");
    EXPECT_EQ(form.OutTextEdit->text().toStdString(), kText);

    QTest::mouseClick(form.SaveConfigButton, Qt::LeftButton);
    EXPECT_TRUE(dialogs_.boxes.empty());
    const auto state = emulator.waitForState([](const EmulatorState& s) {
        return s.number("text_generation") >= 1 && s.at("pi") != "0x0000";
    });
    ASSERT_TRUE(state) << emulator.standardError();
    expectStateEqualsTheWindow(*state);

    // The program started again shows what was written.
    kem::app::TMainForm& again = start();
    EXPECT_EQ(again.PSMaskEdit->value(), "KEM FM  ");
    EXPECT_EQ(again.PIMaskEdit->value(), "C201");
    EXPECT_EQ(again.PTYComboBox->currentIndex(), 10);
    EXPECT_EQ(again.AF1MaskEdit->value(), "876");
    EXPECT_EQ(again.AF3MaskEdit->value(), "1015");
    EXPECT_EQ(again.OutTextEdit->text().toStdString(), kText);
    EXPECT_EQ(again.SymbNumMaskEdit->value(), "4");
    EXPECT_TRUE(again.NoSPTYCheckBox->isChecked());
}

TEST_F(EndToEndTest, PortPickedFromTheListIsUsedByTheNextWriteWithoutASave) {
    const std::string runtime = dir_.file("runtime");
    std::filesystem::create_directories(runtime);
    const kem::test::ScopedEnv runtimeEnv("XDG_RUNTIME_DIR", runtime);
    EmulatorProcess emulator(dir_.file("runtime"), {"--link", runtime + "/kem_rds/studio"});
    SaveStIniFile(dir_.file("not-the-encoder").c_str(), 1);
    kem::app::TMainForm& form = start();

    QTest::mouseClick(form.PortButton, Qt::LeftButton);
    const int item = form.PortComboBox->findText(QString::fromStdString(emulator.linkPath()));
    ASSERT_GE(item, 0) << "the emulator's link is listed";
    // Picked from the list with the keyboard: Down walks the items from the first.
    ASSERT_EQ(form.PortComboBox->currentIndex(), -1);
    form.PortComboBox->setFocus();
    for (int i = 0; i <= item; ++i)
        QTest::keyClick(form.PortComboBox, Qt::Key_Down);
    ASSERT_EQ(form.PortComboBox->currentText().toStdString(), emulator.linkPath());
    EXPECT_EQ(std::string(ReadStIniFile(1)), emulator.linkPath()) << "stored at once";

    QTest::mouseClick(form.TimeButton, Qt::LeftButton);
    EXPECT_TRUE(dialogs_.boxes.empty());
    EXPECT_TRUE(
        emulator.waitForState([](const EmulatorState& s) { return s.number("clock_set") == 1; }));
}

// An independent decoder reads back every field the window sends, the stepping PS and the
// clock included.
TEST_F(EndToEndTest, DecodedGroupStreamEqualsTheWindow) {
    EmulatorProcess emulator(dir_.path(), {"--groups", dir_.file("groups.txt")});
    SaveStIniFile(emulator.linkPath().c_str(), 1);
    kem::app::TMainForm& form = start();
    fillWithTheKeyboard();
    QTest::mouseClick(form.SaveConfigButton, Qt::LeftButton);
    const auto before = kem::encoder::clockBytesNow();
    QTest::mouseClick(form.TimeButton, Qt::LeftButton);
    const auto after = kem::encoder::clockBytesNow();
    ASSERT_TRUE(dialogs_.boxes.empty());
    // Five steps of one second each on air.
    QTest::qWait(5500);
    ASSERT_EQ(emulator.terminate(), 0);

    kem::test::ScopedUtcZone utc;
    const kem::test::Readback r = kem::test::readBack(
        kem::test::parseGroupLines(kem::test::readFile(dir_.file("groups.txt"))));
    expectAirEqualsTheWindow(r);

    // The PS steps four characters a second round the text and a space.
    const std::string ring = kText + " ";
    std::vector<std::string> seen;
    for (const auto& ps : r.ps)
        if (seen.empty() || seen.back() != ps.text)
            seen.push_back(ps.text);
    const auto start = std::find(seen.begin(), seen.end(), "KEM FM 1");
    ASSERT_NE(start, seen.end());
    ASSERT_GE(seen.end() - start, 4) << "at least four windows in five seconds";
    for (std::size_t k = 0; start + k != seen.end(); ++k) {
        std::string window;
        for (std::size_t i = 0; i < 8; ++i)
            window += ring[(4 * k + i) % ring.size()];
        EXPECT_EQ(start[k], window) << "step " << k;
    }

    ASSERT_FALSE(r.clocks.empty());
    const auto& clock = r.clocks.front();
    const auto sent = [&](const kem::encoder::ClockBytes& b) {
        return clock.hour == b.hour && clock.minute == b.minute;
    };
    EXPECT_TRUE(sent(before) || sent(after)) << "the UTC time of the press";
    EXPECT_EQ(clock.offsetHalfHours, static_cast<int8_t>(before.offset));
}

struct UecpCase {
    const char* name;
    const char* listen;  // empty: the pseudo-terminal
};

void PrintTo(const UecpCase& c, std::ostream* out) {
    *out << c.name;
}

class UecpEndToEndTest : public EndToEndTest, public testing::WithParamInterface<UecpCase> {};

// The same window written to a UECP encoder, over each transport the library offers: the
// encoder's frames, numbered and acknowledged, set the same state and the same groups.
TEST_P(UecpEndToEndTest, WrittenWindowGoesOnAirByUecp) {
    std::vector<std::string> args = {"--protocol", "uecp",     "--acknowledge",        "--site",
                                     "12",         "--groups", dir_.file("groups.txt")};
    if (*GetParam().listen)
        args.insert(args.end(), {"--listen", GetParam().listen});
    EmulatorProcess emulator(dir_.path(), args);
    kem::test::writeFile(settingsPath(), "[Strings]\n1=\"" + emulator.linkPath() +
                                             "\"\n\n[Encoder]\nProtocol=UECP\nSite=12\n"
                                             "Acknowledge=1\n");
    kem::app::TMainForm& form = start();
    fillWithTheKeyboard();
    QTest::mouseClick(form.SaveConfigButton, Qt::LeftButton);
    const auto before = kem::encoder::clockBytesNow();
    QTest::mouseClick(form.TimeButton, Qt::LeftButton);
    const auto after = kem::encoder::clockBytesNow();
    ASSERT_TRUE(dialogs_.boxes.empty()) << dialogs_.boxes.front().text.toStdString();
    const auto state = emulator.waitForState([](const EmulatorState& s) {
        return s.number("clock_set") == 1 && s.number("text_generation") >= 1;
    });
    ASSERT_TRUE(state) << emulator.standardError();
    EXPECT_EQ(state->at("pi"), "0xC201");
    // The PS field, not the text's first eight characters.
    EXPECT_EQ(state->bytes("static_ps"), "KEM FM  ");
    EXPECT_EQ(state->bytes("text"), kText);
    EXPECT_EQ(state->at("af_list"), "1,105,140");
    // Every frame was taken whole: none dropped, no write refused. (The window's start asked for
    // the encoder's clock, which an encoder whose clock was never set refuses.)
    for (const std::string& line : emulator.logLines()) {
        EXPECT_EQ(line.find("DROPPED"), std::string::npos) << line;
        if (line.find("REQUEST") == std::string::npos) {
            EXPECT_EQ(line.find("refused"), std::string::npos) << line;
        }
    }
    // A PS and a RadioText on air take a second or two.
    QTest::qWait(2500);
    ASSERT_EQ(emulator.terminate(), 0);

    kem::test::ScopedUtcZone utc;
    const kem::test::Readback r = kem::test::readBack(
        kem::test::parseGroupLines(kem::test::readFile(dir_.file("groups.txt"))));
    expectAirEqualsTheWindow(r);
    ASSERT_FALSE(r.ps.empty());
    EXPECT_EQ(r.ps.back().text, "KEM FM  ") << "UECP's PS stands still: the PS field";

    expectClockOfThePress(r, before, after);
}

const UecpCase kUecpCases[] = {
    {"PseudoTerminal", ""},
    {"Tcp", "tcp://127.0.0.1:0"},
    {"Udp", "udp://127.0.0.1:0"},
};

INSTANTIATE_TEST_SUITE_P(Transports, UecpEndToEndTest, testing::ValuesIn(kUecpCases),
                         [](const auto& test) { return std::string(test.param.name); });

// The same window written to an encoder of the ASCII command set over TCP: every line answered
// "+", the PS field as its static PS, the text stepped through the PS and sent as RadioText.
TEST_F(EndToEndTest, WrittenWindowGoesOnAirByTheAsciiCommandSet) {
    EmulatorProcess emulator(dir_.path(), {"--protocol", "ascii", "--listen", "tcp://127.0.0.1:0",
                                           "--groups", dir_.file("groups.txt")});
    kem::test::writeFile(settingsPath(), "[Strings]\n1=\"" + emulator.linkPath() +
                                             "\"\n\n[Encoder]\nProtocol=ASCII\n");
    kem::app::TMainForm& form = start();
    fillWithTheKeyboard();
    QTest::mouseClick(form.SaveConfigButton, Qt::LeftButton);
    const auto before = kem::encoder::clockBytesNow();
    QTest::mouseClick(form.TimeButton, Qt::LeftButton);
    const auto after = kem::encoder::clockBytesNow();
    ASSERT_TRUE(dialogs_.boxes.empty()) << dialogs_.boxes.front().text.toStdString();
    const auto state = emulator.waitForState([](const EmulatorState& s) {
        return s.number("clock_set") == 1 && s.at("pi") == "0xC201";
    });
    ASSERT_TRUE(state) << emulator.standardError();
    // The PS field went as the static PS, which the dynamic PS text covers on air.
    EXPECT_TRUE(emulator.waitForLogLine("ASCII PS=\"KEM FM  \" +"))
        << testing::PrintToString(emulator.logLines());
    EXPECT_EQ(state->bytes("text"), kText);
    EXPECT_EQ(state->bytes("radio_text"), kText);
    for (const std::string& line : emulator.logLines())
        EXPECT_FALSE(line.ends_with(" -") || line.ends_with(" !") || line.ends_with(" /"))
            << "a refused line: " << line;
    QTest::qWait(2500);
    ASSERT_EQ(emulator.terminate(), 0);

    kem::test::ScopedUtcZone utc;
    const kem::test::Readback r = kem::test::readBack(
        kem::test::parseGroupLines(kem::test::readFile(dir_.file("groups.txt"))));
    expectAirEqualsTheWindow(r);
    ASSERT_FALSE(r.ps.empty());
    EXPECT_EQ(r.ps.front().text, kText.substr(0, 8)) << "the dynamic PS starts the text";

    expectClockOfThePress(r, before, after);
}

}  // namespace
