// kem-rds-ctl's commands in the process, over the real library and the emulator: the clock
// command's bytes for a fixed instant and zone, show after the window's save, and JSON text.
#include "commands.h"

#include <cstdlib>
#include <optional>
#include <sstream>

#include <gtest/gtest.h>

#include "codepage.h"
#include "emulator_process.h"
#include "forwarding_library.h"
#include "scoped_env.h"
#include "settings_io.h"
#include "show.h"
#include "temp_dir.h"

namespace {

using kem::ctl::ExitStatus;
using kem::test::EmulatorProcess;
using kem::test::EmulatorState;
using kem::test::readFile;
using kem::test::TempDir;

class CtlCommandsTest : public testing::Test {
protected:
    [[nodiscard]] std::string settingsPath() const { return dir_.file("rds_dll.ini"); }

    kem::ctl::Session session() { return {*library_, "CP1252", settingsPath(), out_, err_, false}; }

    TempDir dir_;
    std::unique_ptr<kem::encoder::EncoderLibrary> library_ = kem::encoder::linkedRdsDll();
    std::ostringstream out_;
    std::ostringstream err_;
    kem::test::ScopedEnv settingsEnv_{"RDS_DLL_INI", settingsPath()};
};

TEST_F(CtlCommandsTest, ClockSendsTheBytesOfTheWindowsButtonForTheSameInstantAndZone) {
    EmulatorProcess emulator(dir_.path());
    library_->saveStIniFile(emulator.linkPath(), 1);
    // UTC+5:30, and an instant whose local date is a day ahead of the UTC date:
    // 2012-09-25 20:10 UTC is 01:40 on the 26th in Kolkata.
    const kem::test::ScopedEnv zone("TZ", "Asia/Kolkata");
    const std::time_t instant = 1348603800;
    const kem::encoder::ClockBytes bytes = kem::encoder::clockBytesAt(instant);

    auto s = session();
    ASSERT_EQ(kem::ctl::runClock(s, bytes), ExitStatus::Done) << err_.str();
    const auto state =
        emulator.waitForState([](const EmulatorState& st) { return st.number("clock_set") == 1; });
    ASSERT_TRUE(state) << emulator.standardError();
    EXPECT_EQ(state->number("date_word"), bytes.dateHigh * 256 + bytes.dateLow);
    EXPECT_EQ(state->number("date_word"), 0xB706);  // MJD 56195, 25 September 2012, doubled
    EXPECT_EQ(state->number("hour"), 20);
    EXPECT_EQ(state->number("minute"), 10);
    EXPECT_EQ(state->number("offset"), 11);  // 5:30 in half hours
    EXPECT_EQ(out_.str(), "");
    EXPECT_EQ(err_.str(), "");
}

TEST_F(CtlCommandsTest, ShowPrintsWhatTheWindowsSaveStored) {
    kem::encoder::Configuration c;
    c.port = U"/dev/ttyUSB0";
    c.programmeServiceName = U"KEM FM  ";
    c.programmeIdentification = U"C201";
    c.fragments = {U"Now: \"A\"", U" \\ B", U"", U"", U"", U"", U"", U""};
    c.flags = {true, false, true, true, false, false, true};
    c.programmeTypeIndex = 10;
    c.af = {U"876", U"1015", U""};
    c.switchTime = U"7";
    c.symbolCount = U"4";
    ASSERT_TRUE(kem::settings::saveToSettings(*library_, c, "CP1252"));
    const std::string saved = readFile(settingsPath());

    auto s = session();
    ASSERT_EQ(kem::ctl::runShow(s, true), ExitStatus::Done) << err_.str();
    EXPECT_EQ(out_.str(), R"({
  "pi": "C201",
  "ps": "KEM FM  ",
  "flags": {"tp": true, "ta": false, "ms": true, "stereo": true, "artificialHead": false, "compressed": false, "dynamicPty": true},
  "programmeType": {"index": 10, "name": "Pop Music"},
  "afMHz": [87.6, 101.5, null],
  "text": "Now: \"A\" \\ B",
  "switchTime": 7,
  "charactersPerStep": 4,
  "wordMode": false,
  "automaticClock": false,
  "outputMonitor": false,
  "port": "/dev/ttyUSB0",
  "protocol": "KEM",
  "onAir": {"text": "Now: \"A\" \\ B", "ps": "KEM FM  "}
}
)");

    out_.str("");
    ASSERT_EQ(kem::ctl::runShow(s, false), ExitStatus::Done);
    const std::string text = out_.str();
    for (const char* line :
         {"PI: C201\n", "Traffic programme (TP): yes\n", "Music (MS): yes\n",
          "Programme type: 10 Pop Music\n", "AF: 87.6 MHz, 101.5 MHz\n",
          "Output text: \"Now: \"A\" \\ B\"\n", "Port: /dev/ttyUSB0\n", "Protocol: KEM\n",
          "Output text on air: \"Now: \"A\" \\ B\"\n", "PS on air: \"KEM FM  \"\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line << " in\n" << text;
    // In Russian the window's captions; JSON has no language.
    out_.str("");
    s.language = kem::encoder::Language::Russian;
    ASSERT_EQ(kem::ctl::runShow(s, false), ExitStatus::Done);
    for (const char* line :
         {"PI: C201\n", "Traffic programme (TP): да\n", "Programme Type (PTY): 10 Pop Music\n",
          "AF: 87.6 МГц, 101.5 МГц\n", "Выводимый текст: \"Now: \"A\" \\ B\"\n",
          "Время смены информации: 7 с\n", "Обновлять автоматически: нет\n",
          "Порт кодера: /dev/ttyUSB0\n", "Протокол: KEM\n"})
        EXPECT_NE(out_.str().find(line), std::string::npos) << line << " in\n" << out_.str();
    // Show stores nothing.
    EXPECT_EQ(readFile(settingsPath()), saved);
}

TEST_F(CtlCommandsTest, ShowAndWriteStoreNoDefaultsForAnEmptyText) {
    EmulatorProcess emulator(dir_.path());
    kem::test::writeFile(settingsPath(),
                         "[Strings]\n1=\"" + emulator.linkPath() + "\"\n3=\"C201\"\n");
    const std::string before = readFile(settingsPath());
    auto s = session();
    ASSERT_EQ(kem::ctl::runShow(s, false), ExitStatus::Done);
    // The window's load: "*MEDVED*", switch time 5, word mode.
    EXPECT_NE(out_.str().find("Output text: \"*MEDVED*\"\n"), std::string::npos) << out_.str();
    EXPECT_NE(out_.str().find("Characters per step: word by word\n"), std::string::npos);
    ASSERT_EQ(kem::ctl::runWrite(s), ExitStatus::Done) << err_.str();
    const auto state = emulator.waitForState(
        [](const EmulatorState& st) { return st.number("text_generation") >= 1; });
    ASSERT_TRUE(state);
    EXPECT_EQ(state->bytes("text"), "*MEDVED*");
    EXPECT_EQ(state->number("switch_time"), 5);
    EXPECT_EQ(state->number("chars_per_step"), 6);
    EXPECT_EQ(readFile(settingsPath()), before);
}

TEST_F(CtlCommandsTest, ShowNamesTheProtocolOfTheLibrarysSettings) {
    kem::test::writeFile(settingsPath(), "[Strings]\n3=\"C201\"\n[Encoder]\nProtocol=UECP\n");
    auto s = session();
    ASSERT_EQ(kem::ctl::runShow(s, true), ExitStatus::Done);
    EXPECT_NE(out_.str().find("\"protocol\": \"UECP\""), std::string::npos) << out_.str();
}

// A stored PI that isn't four hex digits is refused before the port is opened (the port here
// doesn't exist: trying it would end in exit 3) and before anything is stored, the defaults of
// an empty output text included.
TEST_F(CtlCommandsTest, WriteAndTextRefuseAStoredPiThatIsNotFourHexDigits) {
    for (const char* pi : {"C2O1", "C2", "", "C2011", " C20"}) {
        SCOPED_TRACE(pi);
        kem::test::writeFile(
            settingsPath(),
            std::string("[Strings]\n1=\"") + dir_.file("no-such-port") + "\"\n3=\"" + pi + "\"\n");
        const std::string before = readFile(settingsPath());
        err_.str("");
        auto s = session();
        EXPECT_EQ(kem::ctl::runWrite(s), ExitStatus::Failed);
        EXPECT_NE(err_.str().find(std::string("the stored PI \"") + pi +
                                  "\" is not four hexadecimal digits"),
                  std::string::npos)
            << err_.str();
        EXPECT_EQ(kem::ctl::runText(s, "NEW TEXT"), ExitStatus::Failed);
        EXPECT_EQ(readFile(settingsPath()), before);
    }
    // Four hex digits in either case go on to the port.
    for (const char* pi : {"C201", "c2a1"}) {
        SCOPED_TRACE(pi);
        kem::test::writeFile(settingsPath(), std::string("[Strings]\n1=\"") +
                                                 dir_.file("no-such-port") + "\"\n3=\"" + pi +
                                                 "\"\n4=\"OLD TEXT\"\n");
        auto s = session();
        EXPECT_EQ(kem::ctl::runWrite(s), ExitStatus::PortNotOpened);
    }
}

// A library older than the protocol's export: show says so, and the rest is shown as before.
TEST_F(CtlCommandsTest, ShowWithALibraryThatCantNameTheProtocol) {
    kem::test::writeFile(settingsPath(), "[Strings]\n3=\"C201\"\n[Encoder]\nProtocol=UECP\n");
    kem::test::ForwardingLibrary older;  // forwards the 15 functions only
    kem::ctl::Session s{older, "CP1252", settingsPath(), out_, err_, false};
    ASSERT_EQ(kem::ctl::runShow(s, true), ExitStatus::Done) << err_.str();
    EXPECT_NE(out_.str().find("\"protocol\": null"), std::string::npos) << out_.str();
    EXPECT_NE(out_.str().find("\"pi\": \"C201\""), std::string::npos) << out_.str();
    out_.str("");
    ASSERT_EQ(kem::ctl::runShow(s, false), ExitStatus::Done) << err_.str();
    EXPECT_NE(out_.str().find("Protocol: not told by the encoder library (older than 173)\n"),
              std::string::npos)
        << out_.str();
}

// A library without the reads (older than 176): read and diff say so and open no port.
TEST_F(CtlCommandsTest, ReadAndDiffWithALibraryThatCantRead) {
    kem::test::writeFile(settingsPath(), "[Strings]\n3=\"C201\"\n[Encoder]\nProtocol=ASCII\n");
    kem::test::ForwardingLibrary older;  // forwards the 15 functions only
    int writes = 0;
    older.beforeWrite = [&writes](int) { ++writes; };
    kem::ctl::Session s{older, "CP1252", settingsPath(), out_, err_, false};
    EXPECT_EQ(kem::ctl::runRead(s, false), ExitStatus::Failed);
    EXPECT_EQ(kem::ctl::runDiff(s), ExitStatus::Failed);
    EXPECT_NE(err_.str().find("can't read the encoder (older than 176)"), std::string::npos)
        << err_.str();
    EXPECT_EQ(out_.str(), "");
    EXPECT_EQ(writes, 0);
}

// A settings file is anybody's text: control characters (a terminal's escape sequences, C1
// controls) and bytes that are no UTF-8 in the code page of the settings. show prints none of
// them raw, and show --json stays valid UTF-8.
TEST_F(CtlCommandsTest, ShowPrintsNoControlCharacterAndOnlyValidUtf8) {
    kem::test::writeFile(settingsPath(),
                         "[Strings]\n1=\"/dev/\x1b]0;owned\x07tty\"\n"
                         "2=\"\x1b[2J\xc2\x9b"
                         "31m\"\n3=\"C2\x0d"
                         "01\"\n"
                         "4=\"\xff\xfe\xc3(\x80 \xed\xa0\x80\"\n");
    for (const char* codePage : {"UTF-8", "CP1252", "CP1251"}) {
        SCOPED_TRACE(codePage);
        kem::ctl::Session s{*library_, codePage, settingsPath(), out_, err_, false};
        for (const bool json : {false, true}) {
            out_.str("");
            ASSERT_EQ(kem::ctl::runShow(s, json), ExitStatus::Done) << err_.str();
            const std::string shown = out_.str();
            EXPECT_TRUE(kem::codepage::isUtf8(shown)) << shown;
            for (const char32_t c : kem::codepage::utf8ToUnicode(shown)) {
                const bool control =
                    (c < 0x20 && c != '\n') || c == 0x7F || (c >= 0x80 && c < 0xA0);
                EXPECT_FALSE(control) << "U+" << std::hex << static_cast<unsigned>(c) << " in\n"
                                      << shown;
            }
        }
    }
}

TEST(TerminalText, ShowsControlCharactersAsEscapes) {
    EXPECT_EQ(kem::ctl::terminalText("a\x1b[2Jb"), "a\\x1b[2Jb");
    EXPECT_EQ(kem::ctl::terminalText("\xc2\x9b"
                                     "1m\x7f"),
              "\\u009b1m\\x7f");
    EXPECT_EQ(kem::ctl::terminalText("\xff"), "\xef\xbf\xbd");
    EXPECT_EQ(kem::ctl::terminalText("Новости"), "Новости");
    // A right-to-left override would show "abc\u202Efed" as "abcdef".
    EXPECT_EQ(kem::ctl::terminalText("abc\u202Efed"), "abc\\u202efed");
    EXPECT_EQ(kem::ctl::terminalText("\u2066x\u2069\u200F"), "\\u2066x\\u2069\\u200f");
}

// show --json's PI and AF members for what the settings file may hold.
struct ShowJsonCase {
    const char* name;
    std::string strings;  // the [Strings] lines
    std::string numbers;  // the [Numbers] lines
    std::string pi;
    std::string af;
};

void PrintTo(const ShowJsonCase& c, std::ostream* os) {
    *os << c.name;
}

class ShowJsonTest : public CtlCommandsTest, public testing::WithParamInterface<ShowJsonCase> {};

TEST_P(ShowJsonTest, PiIsFourHexDigitsOrNullAndAfNumbersOrNull) {
    const ShowJsonCase& c = GetParam();
    kem::test::writeFile(settingsPath(), "[Strings]\n" + c.strings + "[Numbers]\n" + c.numbers);
    auto s = session();
    ASSERT_EQ(kem::ctl::runShow(s, true), ExitStatus::Done) << err_.str();
    EXPECT_NE(out_.str().find("\n  \"pi\": " + c.pi + ",\n"), std::string::npos) << out_.str();
    EXPECT_NE(out_.str().find("\n  \"afMHz\": " + c.af + ",\n"), std::string::npos) << out_.str();
}

INSTANTIATE_TEST_SUITE_P(
    Settings, ShowJsonTest,
    testing::Values(ShowJsonCase{"NothingStored", "", "", "null", "[null, null, null]"},
                    ShowJsonCase{"EmptyMarkers", "3=\"    \"\n", "9=224\n10=224\n11=224\n", "null",
                                 "[null, null, null]"},
                    ShowJsonCase{"Set", "3=\"C201\"\n", "9=876\n10=1079\n11=1015\n", "\"C201\"",
                                 "[87.6, 107.9, 101.5]"},
                    ShowJsonCase{"LowerCasePi", "3=\"c2a1\"\n", "9=224\n10=950\n", "\"C2A1\"",
                                 "[null, 95.0, null]"},
                    ShowJsonCase{"OutOfBandAsItIs", "3=\"C2O1\"\n", "9=500\n10=-5\n11=1080\n",
                                 "null", "[50.0, -0.5, 108.0]"},
                    ShowJsonCase{"ShortPi", "3=\" C20\"\n", "9=876\n", "null",
                                 "[87.6, null, null]"}),
    [](const auto& row) { return std::string(row.param.name); });

struct JsonCase {
    const char* name;
    std::string text;
    std::string json;
};

void PrintTo(const JsonCase& c, std::ostream* os) {
    *os << c.name;
}

class JsonStringTest : public testing::TestWithParam<JsonCase> {};

TEST_P(JsonStringTest, Escapes) {
    EXPECT_EQ(kem::ctl::jsonString(GetParam().text), GetParam().json);
}

INSTANTIATE_TEST_SUITE_P(Texts, JsonStringTest,
                         testing::Values(JsonCase{"Plain", "KEM FM", "\"KEM FM\""},
                                         JsonCase{"Quote", "say \"hi\"", R"("say \"hi\"")"},
                                         JsonCase{"Backslash", "C:\\radio", R"("C:\\radio")"},
                                         JsonCase{"LineEnds", "a\r\nb\tc", R"("a\r\nb\tc")"},
                                         JsonCase{"OtherControls", std::string("\x01\x1f\x7f", 3),
                                                  "\"\\u0001\\u001f\x7f\""},
                                         JsonCase{"Nul", std::string("a\0b", 3), R"("a\u0000b")"},
                                         JsonCase{"Cyrillic", "Новости", "\"Новости\""},
                                         JsonCase{"C1Control", "\xc2\x9b", R"("\u009b")"},
                                         JsonCase{"NoUtf8", "a\xff\xc3(",
                                                  "\"a\xef\xbf\xbd\xef\xbf\xbd(\""},
                                         JsonCase{"Surrogate", "\xed\xa0\x80",
                                                  "\"\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\""}),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
