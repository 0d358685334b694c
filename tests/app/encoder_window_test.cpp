// The window beside an encoder that answers (UECP with acknowledgements, the ASCII command set):
// the real window, the real library and the emulator. "Прочитать из кодера" lays the encoder's
// configuration into the fields and marks what changed, the encoder's clock and version show,
// the clock is set at the hour's start, the monitor follows the PS on air. Beside the byte
// protocol, or with a library without the reads, every one of these controls rests.
#include <algorithm>
#include <chrono>
#include <ostream>
#include <string>
#include <vector>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "clock.h"
#include "completing_combo_box.h"
#include "emulator_process.h"
#include "encoder_content.h"
#include "forwarding_library.h"
#include "mask_edit.h"
#include "rds_dll.h"
#include "timezone.h"
#include "window_fixture.h"

namespace {

using kem::app::TMainForm;
using kem::test::EmulatorProcess;
using kem::test::EmulatorState;
using kem::test::TempDir;
using namespace std::chrono_literals;

struct AnsweringEncoder {
    const char* name;
    std::vector<std::string> emulatorArgs;
    const char* section;
    bool ascii;
};

void PrintTo(const AnsweringEncoder& e, std::ostream* out) {
    *out << e.name;
}

const AnsweringEncoder kEncoders[] = {
    {"UecpPseudoTerminal",
     {"--protocol", "uecp", "--acknowledge"},
     "[Encoder]\nProtocol=UECP\nAcknowledge=1\n",
     false},
    {"AsciiTcp",
     {"--protocol", "ascii", "--listen", "tcp://127.0.0.1:0"},
     "[Encoder]\nProtocol=ASCII\n",
     true},
};

// The station the settings hold: PI C201, PS "KEM FM", TP and music on, PTY 10, AF 87.6 and
// 101.5 MHz, a text stepped every 2 s by 6 characters.
std::string stationSettings(const std::string& port, const char* section, bool automaticClock) {
    return "[Strings]\n1=\"" + port +
           "\"\n2=\"KEM FM\"\n3=\"C201\"\n4=\"HELLO WORLD FROM KEM\"\n\n[Numbers]\n1=1\n2=0\n3=1\n"
           "4=0\n5=0\n6=0\n7=0\n8=10\n9=876\n10=1015\n11=224\n13=2\n14=6\n15=0\n16=" +
           (automaticClock ? "1" : "0") + "\n17=0\n\n" + section;
}

// Sets the encoder's clock to 25 September 2012, 21:30 UTC, +4 h, through the library.
void setOldClock() {
    ASSERT_EQ(OpenPortRDS(), RDS_PORT_OPEN);
    RDSWrByte(52, 0), RDSWrByte(0xB7, 0), RDSWrByte(0x06, 0);
    EXPECT_EQ(RDSTime(21, 30, 8), RDS_OK);
    ClosePortRDS();
}
constexpr long long kOldDateWord = 0xB706;

// What a field, box or list shows, as text; fields compare trimmed.
std::string shownValue(const QWidget* control) {
    QVariant value;
    if (const auto* field = qobject_cast<const kem::widgets::MaskEdit*>(control))
        value = field->value().trimmed();
    else if (const auto* edit = qobject_cast<const QLineEdit*>(control))
        value = edit->text();
    else if (const auto* box = qobject_cast<const QCheckBox*>(control))
        value = box->isChecked();
    else if (const auto* list = qobject_cast<const QComboBox*>(control))
        value = list->currentText();
    return value.toString().toStdString();
}

class EncoderWindowTest : public kem::test::WindowFixture,
                          public testing::WithParamInterface<AnsweringEncoder> {
protected:
    TMainForm& startBeside(const EmulatorProcess& emulator, bool automaticClock = false) {
        kem::test::writeFile(settingsPath(), stationSettings(emulator.linkPath(),
                                                             GetParam().section, automaticClock));
        return start();
    }

    static std::vector<QWidget*> encoderControls(const TMainForm& form) {
        return {form.TimeLabel, form.CoderTimeEdit, form.TimeCheckBox,    form.OutCheckBox,
                form.OutLabel,  form.OnAirEdit,     form.ReadDeviceButton};
    }
};

TEST_P(EncoderWindowTest, ReadFillsTheFieldsMarksWhatChangedAndStoresNothing) {
    EmulatorProcess emulator(dir_.path(), GetParam().emulatorArgs);
    TMainForm& form = startBeside(emulator);
    for (QWidget* control : encoderControls(form))
        EXPECT_TRUE(control->isEnabled()) << control->objectName().toStdString();

    // Another program puts another station into the encoder.
    ASSERT_EQ(OpenPortRDS(), RDS_PORT_OPEN);
    EXPECT_EQ(VaroPI(0xC202), RDS_OK);
    for (const auto& [command, value] :
         std::vector<std::pair<int, int>>{{61, 0}, {62, 1}, {63, 1}, {64, 5}, {68, 1}}) {
        EXPECT_EQ(RDSWrByte(static_cast<uint8_t>(command), 0), RDS_OK);
        EXPECT_EQ(RDSWrByte(static_cast<uint8_t>(value), 0), RDS_OK);
    }
    EXPECT_EQ(VaroAF(2, 17, 140, 224), RDS_OK);
    EXPECT_EQ(VaroPS("OTHER FM"), RDS_OK);
    EXPECT_EQ(VaroLine("Another text"), RDS_OK);
    ClosePortRDS();

    const std::string stored = kem::test::readFile(settingsPath());
    QTest::mouseClick(form.ReadDeviceButton, Qt::LeftButton);
    ASSERT_TRUE(dialogs_.boxes.empty()) << dialogs_.boxes.front().text.toStdString();

    struct Shown {
        QWidget* control;
        QVariant value;
        bool marked;
    };
    const Shown shown[] = {
        {form.PIMaskEdit, "C202", true},
        {form.PSMaskEdit, "OTHER FM", true},
        {form.OutTextMaskEdit1, "Another", true},  // fields compare trimmed
        {form.OutTextMaskEdit2, "text", true},
        {form.OutTextMaskEdit3, "", true},
        {form.OutTextMaskEdit4, "", false},
        {form.OutTextEdit, "Another text", true},
        {form.TPCheckBox, false, true},
        {form.TACheckBox, true, true},
        {form.MSCheckBox, true, false},
        {form.STCheckBox, true, true},
        {form.CompCheckBox, false, false},
        {form.PTYComboBox, "Education", true},
        {form.AF1MaskEdit, "892", true},
        {form.AF2MaskEdit, "1015", false},
        {form.AF3MaskEdit, "", false},
        // The pacing is no encoder's answer: as the settings left it.
        {form.TimeSwitchMaskEdit, "2", false},
    };
    for (const Shown& s : shown) {
        const std::string name = s.control->objectName().toStdString();
        EXPECT_EQ(shownValue(s.control), s.value.toString().toStdString()) << name;
        EXPECT_EQ(TMainForm::isMarkedFromEncoder(s.control), s.marked) << name;
    }
    EXPECT_EQ(form.PIMaskEdit->toolTip(), QStringLiteral("Прочитано из кодера; было: «C201»"));
    EXPECT_EQ(form.TPCheckBox->toolTip(), QStringLiteral("Прочитано из кодера; было: вкл."));
    EXPECT_EQ(kem::test::readFile(settingsPath()), stored) << "nothing stored before Записать";

    // A field edited again loses its mark; "Записать" stores what the window shows, marks gone.
    form.PSMaskEdit->write(QStringLiteral("NEW FM"));
    EXPECT_FALSE(TMainForm::isMarkedFromEncoder(form.PSMaskEdit));
    EXPECT_TRUE(form.PSMaskEdit->toolTip().isEmpty());
    QTest::mouseClick(form.SaveConfigButton, Qt::LeftButton);
    ASSERT_TRUE(dialogs_.boxes.empty()) << dialogs_.boxes.front().text.toStdString();
    EXPECT_FALSE(TMainForm::isMarkedFromEncoder(form.PIMaskEdit));
    EXPECT_NE(kem::test::readFile(settingsPath()).find("3=\"C202\""), std::string::npos);
    // Read again: the encoder holds what the window shows.
    QTest::mouseClick(form.ReadDeviceButton, Qt::LeftButton);
    ASSERT_TRUE(dialogs_.boxes.empty()) << dialogs_.boxes.front().text.toStdString();
    for (const Shown& s : shown)
        EXPECT_FALSE(TMainForm::isMarkedFromEncoder(s.control))
            << s.control->objectName().toStdString();

    // An encoder gone: the port's error, and the fields stay.
    ASSERT_EQ(emulator.terminate(), 0);
    QTest::mouseClick(form.ReadDeviceButton, Qt::LeftButton);
    ASSERT_EQ(dialogs_.boxes.size(), 1u);
    EXPECT_TRUE(dialogs_.boxes.front().text.startsWith(QStringLiteral("Ошибка открытия порта")))
        << dialogs_.boxes.front().text.toStdString();
    EXPECT_EQ(form.PIMaskEdit->value(), "C202");
}

TEST_P(EncoderWindowTest, TheEncodersClockAndVersionShowFromTheStart) {
    EmulatorProcess emulator(dir_.path(), GetParam().emulatorArgs);
    kem::test::writeFile(settingsPath(),
                         stationSettings(emulator.linkPath(), GetParam().section, false));
    setOldClock();
    TMainForm& form = start();
    // 21:30 UTC at +4 h: half past one in the encoder's zone, whichever way it keeps time.
    EXPECT_EQ(form.CoderTimeEdit->text(), "01:30");
    EXPECT_TRUE(form.CoderTimeEdit->toolTip().startsWith("26.09.2012 01:30:"))
        << form.CoderTimeEdit->toolTip().toStdString();
    // UECP has no question for the firmware's version: its label rests.
    EXPECT_EQ(form.VerLabel->isEnabled(), GetParam().ascii);
    EXPECT_EQ(form.VerTxtLabel->isEnabled(), GetParam().ascii);
    if (GetParam().ascii) {
        // "rds-emulator 1.9": the number, and the whole in the tool tip.
        EXPECT_TRUE(form.VerLabel->toolTip().startsWith("rds-emulator "));
        EXPECT_EQ(form.VerLabel->text(), "v." + form.VerLabel->toolTip().section(' ', -1));
    } else {
        EXPECT_EQ(form.VerLabel->text(), "v.0.0");
    }
    ASSERT_TRUE(dialogs_.boxes.empty()) << dialogs_.boxes.front().text.toStdString();

    // The encoder's PS now, once written: UECP's static PS (the PS field), the ASCII encoder's
    // dynamic PS window (no group stream runs: its first).
    QTest::mouseClick(form.SaveConfigButton, Qt::LeftButton);
    form.OutCheckBox->click();
    form.EncoderTick();
    EXPECT_EQ(form.OnAirEdit->text(), GetParam().ascii ? "HELLO WO" : "KEM FM  ");
    form.OutCheckBox->click();
    EXPECT_EQ(form.OnAirEdit->text(), "--------");
}

// The hour's start on a test clock: the encoder's clock is set once, and not while the box is
// unchecked.
TEST_P(EncoderWindowTest, TheAutomaticClockIsSetAtTheHoursStart) {
    EmulatorProcess emulator(dir_.path(), GetParam().emulatorArgs);
    kem::test::writeFile(settingsPath(),
                         stationSettings(emulator.linkPath(), GetParam().section, true));
    setOldClock();
    TMainForm& form = start();
    ASSERT_TRUE(form.TimeCheckBox->isChecked());
    ASSERT_TRUE(form.TimeCheckBox->isEnabled());

    // The next local hour's start after now.
    const auto now = std::chrono::system_clock::now();
    const long offset =
        kem::platform::readClock(std::chrono::system_clock::to_time_t(now)).offsetSeconds;
    const auto local = std::chrono::floor<std::chrono::hours>(now + std::chrono::seconds(offset));
    const auto hourStart = local + 1h - std::chrono::seconds(offset);
    auto clock = hourStart - 1s;
    form.setTimeSource([&clock] { return clock; });
    const auto dateWord = [&emulator] { return emulator.state().number("date_word"); };

    form.EncoderTick();  // hh:59:59
    EXPECT_EQ(dateWord(), kOldDateWord) << "not yet the hour";
    clock = hourStart;
    const auto before = kem::encoder::clockBytesNow();
    form.EncoderTick();
    const auto after = kem::encoder::clockBytesNow();
    const auto state = emulator.waitForState(
        [](const EmulatorState& s) { return s.number("date_word") != kOldDateWord; });
    ASSERT_TRUE(state) << "set at the hour's start";
    // The computer's time at the moment of sending, as "Обновить" sends it.
    EXPECT_TRUE(state->number("date_word") == (before.dateHigh << 8 | before.dateLow) ||
                state->number("date_word") == (after.dateHigh << 8 | after.dateLow));
    EXPECT_TRUE(form.TimeCheckBox->toolTip().startsWith(QStringLiteral("Часы кодера установлены")))
        << form.TimeCheckBox->toolTip().toStdString();
    EXPECT_NE(form.CoderTimeEdit->text(), "01:30") << "read again once set";

    // Unchecked, the next hour passes by.
    setOldClock();
    form.TimeCheckBox->click();
    clock = hourStart + 1h;
    form.EncoderTick();
    QTest::qWait(300);
    EXPECT_EQ(dateWord(), kOldDateWord);
    ASSERT_TRUE(dialogs_.boxes.empty()) << dialogs_.boxes.front().text.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Encoders, EncoderWindowTest, testing::ValuesIn(kEncoders),
                         [](const auto& row) { return std::string(row.param.name); });

// "Прочитать из кодера" over lines that hand the answers over as real ones do: CR and LF apart,
// paced, in bursts, echoed, late. Each field shows what the encoder holds; with answers later
// than a question waits, a field may keep what it showed (the read failed, and says so), but
// never shows a value that answered another question.
struct WindowLine {
    const char* name;
    std::vector<std::string> args;
    bool asciiOnly;
    bool late;
};

const WindowLine kWindowLines[] = {
    {"SplitLineEnds", {"--split-line-ends", "20"}, false, false},
    {"At9600Baud", {"--baud", "9600", "--answer-baud", "9600"}, false, false},
    {"EchoAndSplitLineEnds", {"--echo", "--split-line-ends", "20"}, true, false},
    {"Bursts", {"--burst", "3", "--burst-pause", "16"}, false, false},
    {"EveryThirdAnswerLate", {"--answer-late", "700", "--late-every", "3"}, false, true},
};

struct WindowLineRow {
    WindowLine line;
    AnsweringEncoder encoder;
};

void PrintTo(const WindowLineRow& row, std::ostream* out) {
    *out << row.line.name << row.encoder.name;
}

std::vector<WindowLineRow> windowLineRows() {
    std::vector<WindowLineRow> rows;
    for (const WindowLine& line : kWindowLines)
        for (const AnsweringEncoder& encoder : kEncoders)
            if (encoder.ascii || !line.asciiOnly)
                rows.push_back({line, encoder});
    return rows;
}

class EncoderWindowLineTest : public kem::test::WindowFixture,
                              public testing::WithParamInterface<WindowLineRow> {};

TEST_P(EncoderWindowLineTest, ReadShowsWhatTheEncoderHolds) {
    const auto& [line, encoder] = GetParam();
    std::vector<std::string> args = encoder.emulatorArgs;
    args.insert(args.end(), line.args.begin(), line.args.end());
    EmulatorProcess emulator(dir_.path(), args);
    // Another station in the encoder, put in past the line's faults.
    kem::test::EncoderContent other;
    other.pi = 0xC202;
    other.ps = "OTHER FM";
    other.tp = false;
    other.ta = true;
    other.pty = 5;
    other.di = 0x01;
    other.af = {17, 140};
    other.radioText = other.dynamicPs = "Another text";
    kem::test::putContent(emulator, encoder.ascii, other);
    kem::test::writeFile(settingsPath(),
                         stationSettings(emulator.linkPath(), encoder.section, false));
    TMainForm& form = start();
    dialogs_.boxes.clear();  // the first tick's questions may have met late answers

    struct Held {
        QWidget* control;
        std::string value;
    };
    const Held held[] = {
        {form.PIMaskEdit, "C202"},          {form.PSMaskEdit, "OTHER FM"},
        {form.OutTextEdit, "Another text"}, {form.TPCheckBox, "false"},
        {form.TACheckBox, "true"},          {form.MSCheckBox, "true"},
        {form.STCheckBox, "true"},          {form.PTYComboBox, "Education"},
        {form.AF1MaskEdit, "892"},          {form.AF2MaskEdit, "1015"},
    };
    std::vector<std::string> before;
    for (const Held& h : held)
        before.push_back(shownValue(h.control));
    QTest::mouseClick(form.ReadDeviceButton, Qt::LeftButton);
    if (!line.late) {
        ASSERT_TRUE(dialogs_.boxes.empty()) << dialogs_.boxes.front().text.toStdString();
    }
    for (std::size_t i = 0; i < std::size(held); ++i) {
        const std::string name = held[i].control->objectName().toStdString();
        const std::string shown = shownValue(held[i].control);
        if (line.late && shown == before[i])
            continue;
        EXPECT_EQ(shown, held[i].value) << name << ", before: " << before[i];
    }
}

INSTANTIATE_TEST_SUITE_P(Lines, EncoderWindowLineTest, testing::ValuesIn(windowLineRows()),
                         [](const auto& row) {
                             return std::string(row.param.line.name) + row.param.encoder.name;
                         });

class EncoderMonitorTest : public kem::test::WindowFixture {};

// The monitor follows the dynamic PS as the group stream carries it, window by window.
TEST_F(EncoderMonitorTest, ShowsEachPsWindowAsItGoesOut) {
    EmulatorProcess emulator(dir_.path(), {"--protocol", "ascii", "--listen", "tcp://127.0.0.1:0",
                                           "--groups", dir_.file("groups.txt")});
    kem::test::writeFile(
        settingsPath(), stationSettings(emulator.linkPath(), "[Encoder]\nProtocol=ASCII\n", false));
    TMainForm& form = start();
    QTest::mouseClick(form.SaveConfigButton, Qt::LeftButton);
    form.OutCheckBox->click();
    const std::vector<QString> windows = {"HELLO WO", "WORLD FR", "FROM KEM"};
    std::vector<QString> seen;
    const auto until = std::chrono::steady_clock::now() + 15s;
    while (std::chrono::steady_clock::now() < until && seen.size() < 4) {
        const QString shown = form.OnAirEdit->text();
        if (seen.empty() || seen.back() != shown)
            seen.push_back(shown);
        QTest::qWait(200);
    }
    ASSERT_TRUE(dialogs_.boxes.empty()) << dialogs_.boxes.front().text.toStdString();
    // The windows in their order, each seen, from wherever the monitor came in.
    std::vector<QString> stepped;
    for (const QString& text : seen)
        if (text != "--------")
            stepped.push_back(text);
    ASSERT_GE(stepped.size(), 3u) << testing::PrintToString(seen);
    const auto first = std::find(windows.begin(), windows.end(), stepped[0]);
    ASSERT_NE(first, windows.end()) << stepped[0].toStdString();
    for (std::size_t i = 0; i < stepped.size(); ++i)
        EXPECT_EQ(stepped[i], windows[(first - windows.begin() + i) % windows.size()]) << i;
}

// Beside the byte protocol, or with a library that lacks the reads, every control of an
// answering encoder rests as it always did, and nothing is asked.
TEST_F(EncoderMonitorTest, WithoutAnswersEveryEncoderControlRests) {
    struct Case {
        const char* name;
        std::vector<std::string> emulatorArgs;
        const char* section;
        bool olderLibrary;
    };
    const Case cases[] = {
        {"ByteProtocol", {}, "", false},
        {"LibraryWithoutTheReads",
         {"--protocol", "uecp", "--acknowledge"},
         "[Encoder]\nProtocol=UECP\nAcknowledge=1\n",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir folder;
        EmulatorProcess emulator(folder.path(), c.emulatorArgs);
        kem::test::writeFile(settingsPath(), stationSettings(emulator.linkPath(), c.section, true));
        if (c.olderLibrary)
            library_ = std::make_unique<kem::test::ForwardingLibrary>();
        TMainForm& form = start();
        QTest::qWait(1500);
        for (QWidget* control :
             std::initializer_list<QWidget*>{form.TimeLabel, form.CoderTimeEdit, form.TimeCheckBox,
                                             form.VerTxtLabel, form.VerLabel, form.OutCheckBox,
                                             form.OutLabel, form.OnAirEdit, form.ReadDeviceButton})
            EXPECT_FALSE(control->isEnabled()) << control->objectName().toStdString();
        EXPECT_EQ(form.CoderTimeEdit->text(), "00:00");
        EXPECT_EQ(form.VerLabel->text(), "v.0.0");
        EXPECT_EQ(form.OnAirEdit->text(), "--------");
        EXPECT_TRUE(form.TimeCheckBox->isChecked()) << "stored and restored as ever";
        // Even a test clock at an hour's start sets nothing.
        form.setTimeSource([] { return std::chrono::system_clock::time_point{} + 3600s; });
        form.EncoderTick();
        EXPECT_TRUE(emulator.logLines().empty()) << testing::PrintToString(emulator.logLines());
        form_.reset();
    }
}

}  // namespace
