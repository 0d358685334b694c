// The window over the real library when things go wrong outside it: a settings file a person
// or a broken disk mangled, and an encoder that dies in the middle of a write, answers late or
// answers garbage.
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>

#include "completing_combo_box.h"
#include "emulator_process.h"
#include "fake_encoder.h"
#include "mask_edit.h"
#include "rds_dll.h"
#include "save_driver_configurations.h"
#include "window_fixture.h"

namespace {

using kem::app::TMainForm;
using kem::test::EmulatorProcess;
using kem::test::EmulatorState;
using kem::test::FakeEncoder;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

const QString kPortOpenError = QStringLiteral("Ошибка открытия порта");
// Not a speed figure: a handler that hangs never returns, one that works takes well under this.
constexpr auto kHandlerBound = 10s;

// What the window shows, control by control; the tables below compare the controls they name.
using Shown = std::map<std::string, std::string>;

Shown shown(const TMainForm& f) {
    Shown s;
    const auto text = [](const QString& t) { return t.toStdString(); };
    s["port"] = text(f.PortComboBox->currentText());
    s["ps"] = text(f.PSMaskEdit->value());
    s["pi"] = text(f.PIMaskEdit->value());
    int k = 1;
    for (const auto* fragment :
         {f.OutTextMaskEdit1, f.OutTextMaskEdit2, f.OutTextMaskEdit3, f.OutTextMaskEdit4,
          f.OutTextMaskEdit5, f.OutTextMaskEdit6, f.OutTextMaskEdit7, f.OutTextMaskEdit8})
        s["text" + std::to_string(k++)] = text(fragment->value());
    s["control line"] = text(f.OutTextEdit->text());
    s["pty"] = std::to_string(f.PTYComboBox->currentIndex());
    k = 1;
    for (const auto* af : {f.AF1MaskEdit, f.AF2MaskEdit, f.AF3MaskEdit})
        s["af" + std::to_string(k++)] =
            text(af->value()) + (TMainForm::isMarkedInvalid(af) ? " red" : "");
    s["switch time"] = text(f.TimeSwitchMaskEdit->value());
    s["symbols"] = text(f.SymbNumMaskEdit->value());
    // TP TA MS stereo artificial-head compressed no-static-PTY word clock monitor
    std::string checks;
    for (const auto* box :
         {f.TPCheckBox, f.TACheckBox, f.MSCheckBox, f.STCheckBox, f.AHCheckBox, f.CompCheckBox,
          f.NoSPTYCheckBox, f.WordCheckBox, f.TimeCheckBox, f.OutCheckBox})
        checks += box->isChecked() ? '1' : '0';
    s["checks"] = checks;
    return s;
}

std::string boxTexts(const std::vector<kem::test::RecordingDialogs::Box>& boxes) {
    std::string out;
    for (const auto& box : boxes)
        out += std::string(box.error ? "[error] " : "[message] ") + box.text.toStdString() + "\n";
    return out.empty() ? "(none)" : out;
}

// Whether this process still holds a descriptor open on `device`.
bool holdsOpen(const std::string& device) {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
        std::error_code ignored;
        if (std::filesystem::read_symlink(entry.path(), ignored) == device)
            return true;
    }
    return false;
}

std::string garbageBytes() {
    std::string garbage;
    for (int i = 0; i < 5000; ++i)
        garbage += static_cast<char>((i * 7919) & 0xFF);
    return garbage;
}

// ---------------------------------------------------------------------------------------------
// Settings files a person or a broken disk mangled: missing keys read as empty text or 0, a
// number that isn't a whole number in 32 bits as 0, a programme type outside the list selects
// nothing, a stored AF number is shown as its digits (red outside 87.6 to 107.9 MHz, 224 as an
// empty field).

struct BadFileCase {
    const char* name;
    std::string content;
    Shown expected;  // only the controls named here are compared
    // The AF field that a five-digit number overfilled, whose value "Записать" can't read.
    const char* unreadableAf = nullptr;
};

void PrintTo(const BadFileCase& c, std::ostream* os) {
    *os << c.name;
}

const Shown kEmptyFileShows = {{"port", ""},
                               {"ps", "        "},
                               {"pi", "    "},
                               {"text1", "*MEDVED*"},
                               {"control line", "*MEDVED*"},
                               {"pty", "0"},
                               {"af1", "0 red"},
                               {"af2", "0 red"},
                               {"af3", "0 red"},
                               {"switch time", "5 "},
                               {"symbols", "6"},
                               {"checks", "0000000100"}};

const std::vector<BadFileCase> kBadFiles = {
    // No output text: the defaults are stored and shown (word mode on, 5 s, *MEDVED*).
    {"EmptyFile", "", kEmptyFileShows},
    {"BinaryGarbage", garbageBytes(), kEmptyFileShows},
    {"NoStringsSection",
     "[Numbers]\n1=1\n8=5\n9=900\n",
     {{"port", ""},
      {"ps", "        "},
      {"pi", "    "},
      {"text1", "*MEDVED*"},
      {"pty", "5"},
      {"af1", "900"},
      {"af2", "0 red"},
      {"checks", "1000000100"}}},
    {"NoNumbersSection",
     "[Strings]\n1=\"ttyS9\"\n2=\"ONLY STR\"\n3=\"C0DE\"\n4=\"ONLY STRINGS HERE\"\n",
     {{"port", "ttyS9"},
      {"ps", "ONLY STR"},
      {"pi", "C0DE"},
      {"text1", "ONLY STR"},
      {"text3", "E"},
      {"control line", "ONLY STRINGS HERE"},
      {"pty", "0"},
      {"af1", "0 red"},
      {"af2", "0 red"},
      {"af3", "0 red"},
      {"switch time", "0 "},
      {"symbols", "0"},
      {"checks", "0000000000"}}},
    {"NumbersThatAreNoWholeNumbers",
     "[Strings]\n4=\"TEXT\"\n"
     "[Numbers]\n1=yes\n2=0x1\n3= 1.0\n4=99999999999\n5=1e3\n15=on\n16=\n"
     "8=pop\n9=98.5\n10=\n11=-\n13=fast\n14=4294967296\n",
     {{"control line", "TEXT"},
      {"pty", "0"},
      {"af1", "0 red"},
      {"af2", "0 red"},
      {"af3", "0 red"},
      {"switch time", "0 "},
      {"symbols", "0"},
      {"checks", "0000000000"}}},
    {"NumbersOutOfRange",
     "[Strings]\n4=\"TEXT\"\n"
     "[Numbers]\n1=5\n2=-1\n3=2147483647\n8=-7\n9=500\n10=224\n11=1079\n",
     {{"pty", "-1"}, {"af1", "500 red"}, {"af2", ""}, {"af3", "1079"}, {"checks", "1110000000"}}},
    {"ProgrammeTypeBeyondTheList",
     "[Strings]\n4=\"TEXT\"\n[Numbers]\n8=16\n9=-1\n10=0\n11=876\n",
     {{"pty", "-1"}, {"af1", "-1 red"}, {"af2", "0 red"}, {"af3", "876"}}},
    {"FiveDigitFrequency",
     "[Strings]\n4=\"TEXT\"\n[Numbers]\n9=1015\n10=224\n11=99999\n",
     {{"af1", "1015"}, {"af2", ""}},
     "af3"},
};

class BadSettingsFile : public kem::test::WindowFixture,
                        public testing::WithParamInterface<BadFileCase> {};

TEST_P(BadSettingsFile, LoadsTheDocumentedValuesAndSavesWithoutCrash) {
    const BadFileCase& c = GetParam();
    kem::test::writeFile(settingsPath(), c.content);
    TMainForm& form = start();
    EXPECT_TRUE(dialogs_.boxes.empty()) << boxTexts(dialogs_.boxes);
    const Shown loaded = shown(form);
    for (const auto& [control, value] : c.expected)
        EXPECT_EQ(loaded.at(control), value) << control;

    if (c.unreadableAf) {
        // A key saved before the AF values and one saved after them.
        form.PSMaskEdit->write(QStringLiteral("NEW PS  "));
        form.TimeCheckBox->setChecked(true);
    }
    dialogs_.boxes.clear();
    QTest::mouseClick(form.SaveConfigButton, Qt::LeftButton);
    if (!c.unreadableAf) {
        ASSERT_EQ(dialogs_.boxes.size(), 1u) << boxTexts(dialogs_.boxes);
        // The message, then the cause the library names.
        EXPECT_TRUE(dialogs_.boxes[0].text.startsWith(kPortOpenError)) << boxTexts(dialogs_.boxes);
        EXPECT_EQ(shown(start()), loaded) << "what was loaded and saved loads again";
        return;
    }
    // The encoder's half gives up at the port; the settings half stops at the AF value it
    // can't read, with the error box naming that value.
    ASSERT_EQ(dialogs_.boxes.size(), 2u) << boxTexts(dialogs_.boxes);
    // The message, then the cause the library names.
    EXPECT_TRUE(dialogs_.boxes[0].text.startsWith(kPortOpenError)) << boxTexts(dialogs_.boxes);
    EXPECT_TRUE(dialogs_.boxes[1].error);
    const std::string value =
        loaded.at(c.unreadableAf).substr(0, loaded.at(c.unreadableAf).find(' '));
    EXPECT_EQ(dialogs_.boxes[1].text.toStdString(),
              "''" + value + "'' is not a valid integer value");
    // The keys saved before the AF value stay saved; those after it keep their old values.
    EXPECT_STREQ(ReadStIniFile(2), "NEW PS  ");
    EXPECT_EQ(ReadDigIniFile(11), 99999);
    EXPECT_EQ(ReadDigIniFile(16), 0) << "the clock box comes after the AF values";
}

INSTANTIATE_TEST_SUITE_P(Files, BadSettingsFile, testing::ValuesIn(kBadFiles),
                         [](const auto& test) { return std::string(test.param.name); });

class HugeSettingsFile : public kem::test::WindowFixture {};

// Megabytes where a few bytes belong: the window takes what its controls hold and goes on.
TEST_F(HugeSettingsFile, LoadsCutToTheFieldsAndStaysUsable) {
    std::string text;
    for (int i = 0; text.size() < 5'000'000; ++i)
        text += "WORD" + std::to_string(i) + " ";
    const std::string ps(1'000'000, 'P');
    kem::test::writeFile(settingsPath(), "[Strings]\n2=\"" + ps + "\"\n4=\"" + text + "\"\n" +
                                             std::string(5'000'000, 'J') + "\n[Numbers]\n8=" +
                                             std::string(100'000, '7') + "\n9=900\n");
    TMainForm& form = start();
    EXPECT_TRUE(dialogs_.boxes.empty()) << boxTexts(dialogs_.boxes);
    const Shown loaded = shown(form);
    EXPECT_EQ(loaded.at("ps"), "PPPPPPPP");
    for (int k = 1; k <= 8; ++k)
        EXPECT_EQ(loaded.at("text" + std::to_string(k)), text.substr(8 * (k - 1), 8)) << k;
    const std::string& control = loaded.at("control line");
    EXPECT_GE(control.size(), 64u);
    EXPECT_TRUE(text.starts_with(control)) << "the control line shows the text from its start";
    EXPECT_EQ(loaded.at("pty"), "0") << "a hundred thousand digits are no 32-bit number";
    EXPECT_EQ(loaded.at("af1"), "900");

    QTest::mouseClick(form.SaveConfigButton, Qt::LeftButton);
    ASSERT_EQ(dialogs_.boxes.size(), 1u) << boxTexts(dialogs_.boxes);
    EXPECT_EQ(std::string(ReadStIniFile(4)), text.substr(0, 64));
    EXPECT_STREQ(ReadStIniFile(2), "PPPPPPPP");
    form.PSMaskEdit->write(QStringLiteral("CHANGED "));
    QTest::mouseClick(form.ReadFileConfigButton, Qt::LeftButton);
    EXPECT_EQ(form.PSMaskEdit->value(), "PPPPPPPP");
}

// ---------------------------------------------------------------------------------------------
// The encoder dies in the middle of "Записать": the emulator takes a given number of commands
// and ends abruptly, without cleanup. The library hands bytes to the line faster than the
// encoder takes them, so what it sent after those may still be written; but the status query
// after the next command sent whole goes unanswered, and the write fails with its error box.

struct DeathCase {
    const char* name;
    // The status query 1, flag and pace pairs 2-11, the text 12 and its status query 13, on
    // air 14, the AF 15 and its status query 16, the PI 17 and its status query 18.
    int commandsTaken;
};

void PrintTo(const DeathCase& c, std::ostream* os) {
    *os << c.name;
}

class EncoderDiesMidWrite : public kem::test::WindowFixture,
                            public testing::WithParamInterface<DeathCase> {};

TEST_P(EncoderDiesMidWrite, HandlerReturnsClosesThePortSavesAndTheWindowGoesOn) {
    const int taken = GetParam().commandsTaken;
    EmulatorProcess emulator(dir_.path(), {"--exit-after", std::to_string(taken)});
    const std::string device = std::filesystem::read_symlink(emulator.linkPath()).string();
    SaveStIniFile(emulator.linkPath().c_str(), 1);
    TMainForm& form = start();
    kem::test::fillWindow(form, kem::test::kConfigurationB);
    form.PortComboBox->setEditText(QString::fromStdString(emulator.linkPath()));
    const Shown filled = shown(form);
    dialogs_.boxes.clear();

    const auto pressed = Clock::now();
    QTest::mouseClick(form.SaveConfigButton, Qt::LeftButton);
    EXPECT_LT(Clock::now() - pressed, kHandlerBound) << "the handler returned";
    const std::optional<int> status = emulator.wait();
    ASSERT_TRUE(status) << "the emulator ended";
    ASSERT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 3) << emulator.standardError();
    EXPECT_EQ(emulator.state().number("commands"), taken);
    EXPECT_FALSE(holdsOpen(device)) << "the port is closed";
    SCOPED_TRACE("boxes of the press: " + boxTexts(dialogs_.boxes));
    // The error box, never the open's messages.
    ASSERT_EQ(dialogs_.boxes.size(), 1u);
    EXPECT_TRUE(dialogs_.boxes[0].error);
    EXPECT_EQ(dialogs_.boxes[0].text, QStringLiteral("Ошибка записи в кодер"));

    // The settings hold the window's values: another window state comes back from the file.
    form.PSMaskEdit->write(QStringLiteral("CHANGED "));
    form.PTYComboBox->setCurrentIndex(1);
    QTest::mouseClick(form.ReadFileConfigButton, Qt::LeftButton);
    EXPECT_EQ(shown(form), filled);

    // The window goes on: the next press finds no encoder and says so. The device went with
    // the encoder (the link left behind would name a pseudo-terminal that another program may
    // have by now).
    std::filesystem::remove(emulator.linkPath());
    dialogs_.boxes.clear();
    QTest::mouseClick(form.SaveConfigButton, Qt::LeftButton);
    ASSERT_EQ(dialogs_.boxes.size(), 1u) << boxTexts(dialogs_.boxes);
    // The message, then the cause the library names.
    EXPECT_TRUE(dialogs_.boxes[0].text.startsWith(kPortOpenError)) << boxTexts(dialogs_.boxes);
    EXPECT_FALSE(holdsOpen(device));
}

INSTANTIATE_TEST_SUITE_P(Moments, EncoderDiesMidWrite,
                         testing::Values(DeathCase{"AfterTheStatusAnswer", 1},
                                         DeathCase{"AmongTheFlagPairs", 6},
                                         DeathCase{"AfterTheText", 12},
                                         DeathCase{"BeforeTheProgrammeId", 16}),
                         [](const auto& test) { return std::string(test.param.name); });

// ---------------------------------------------------------------------------------------------
// The status query answered late or with garbage. The library waits 250 ms for the first byte
// and takes only 'R' (running) or 'P' (programming mode); anything else counts as no encoder.

struct AnswerCase {
    const char* name;
    std::vector<std::string> emulatorArgs;
    bool encoderRuns;  // false: the window shows the port error and sends nothing more
};

void PrintTo(const AnswerCase& c, std::ostream* os) {
    *os << c.name;
}

std::string hexOf(const std::string& bytes) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : bytes) {
        out += kHex[static_cast<unsigned char>(c) >> 4];
        out += kHex[static_cast<unsigned char>(c) & 0x0F];
    }
    return out;
}

class StatusAnswer : public kem::test::WindowFixture,
                     public testing::WithParamInterface<AnswerCase> {};

TEST_P(StatusAnswer, DecidesWhetherTheConfigurationGoesOutAndTheSettingsAreSavedAnyway) {
    EmulatorProcess emulator(dir_.path(), GetParam().emulatorArgs);
    SaveStIniFile(emulator.linkPath().c_str(), 1);
    TMainForm& form = start();
    kem::test::fillWindow(form, kem::test::kConfigurationB);
    form.PortComboBox->setEditText(QString::fromStdString(emulator.linkPath()));
    const Shown filled = shown(form);
    dialogs_.boxes.clear();

    const auto pressed = Clock::now();
    QTest::mouseClick(form.SaveConfigButton, Qt::LeftButton);
    EXPECT_LT(Clock::now() - pressed, kHandlerBound);

    if (GetParam().encoderRuns) {
        EXPECT_TRUE(dialogs_.boxes.empty()) << boxTexts(dialogs_.boxes);
        const auto state = emulator.waitForState([](const EmulatorState& s) {
            return s.number("text_generation") >= 1 && s.at("pi") == "0xB0B1";
        });
        EXPECT_TRUE(state) << "the configuration reached the encoder";
    } else {
        ASSERT_EQ(dialogs_.boxes.size(), 1u) << boxTexts(dialogs_.boxes);
        // The message, then the cause the library names.
        EXPECT_TRUE(dialogs_.boxes[0].text.startsWith(kPortOpenError)) << boxTexts(dialogs_.boxes);
        EXPECT_FALSE(emulator.waitForState(
            [](const EmulatorState& s) { return s.number("commands") > 1; }, 1000ms))
            << "nothing but the status query reached the encoder";
    }
    form.PSMaskEdit->write(QStringLiteral("CHANGED "));
    QTest::mouseClick(form.ReadFileConfigButton, Qt::LeftButton);
    EXPECT_EQ(shown(form), filled) << "the settings are saved whatever the encoder answered";
}

INSTANTIATE_TEST_SUITE_P(
    Answers, StatusAnswer,
    testing::Values(
        AnswerCase{"LateButWithinTheWait", {"--answer-delay", "50"}, true},
        AnswerCase{"AfterTheWait", {"--answer-delay", "600"}, false},
        AnswerCase{"GarbageByte", {"--answer", "3F"}, false},
        AnswerCase{"NulByte", {"--answer", "00"}, false},
        AnswerCase{"GarbageBeforeTheRightAnswer", {"--answer", "3F52"}, false},
        AnswerCase{"LowerCaseR", {"--answer", "72"}, false},
        AnswerCase{"GarbageBurst", {"--answer", hexOf(garbageBytes().substr(0, 200))}, false},
        AnswerCase{"GarbageAfterTheWait", {"--answer", "3F", "--answer-delay", "600"}, false}),
    [](const auto& test) { return std::string(test.param.name); });

// An encoder that talked before it was asked (line noise, or the late answer to an earlier
// query): what waits on the line is no answer to this query.
class StaleInput : public kem::test::WindowFixture {};

TEST_F(StaleInput, WaitingBytesAreNoAnswerToTheStatusQuery) {
    // 'P' first: taken for an answer it would show the programming-mode error.
    FakeEncoder peer('R', FakeEncoder::Answers::kEveryQuery, std::string("P?\0garbage", 10));
    SaveStIniFile(peer.path().c_str(), 1);
    TMainForm& form = start();
    QTest::mouseClick(form.SaveConfigButton, Qt::LeftButton);
    EXPECT_TRUE(dialogs_.boxes.empty()) << boxTexts(dialogs_.boxes);
    const FakeEncoder::Bytes received = peer.waitForBytes(2);
    ASSERT_GE(received.size(), 2u);
    EXPECT_EQ(received[0], 0x30);
    EXPECT_EQ(received[1], 61) << "the configuration follows the query, TP first";
}

}  // namespace
