// kem-rds-ctl as a process, as a playout system or a timer runs it: its exit status and the one
// line it writes for each failure, the text command under two code pages, and the watch of a
// title file, all against the encoder emulator over a pseudo-terminal.
#include "ctl_process.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <sstream>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "child_process.h"
#include "emulator_process.h"
#include "encoder_content.h"
#include "rds_readback.h"
#include "rt_plus_readback.h"
#include "temp_dir.h"

namespace {

using namespace std::chrono_literals;
using kem::test::CtlProcess;
using kem::test::EmulatorProcess;
using kem::test::EmulatorState;
using kem::test::Finished;
using kem::test::parseGroupLines;
using kem::test::RdsGroup;
using kem::test::Readback;
using kem::test::readBack;
using kem::test::readFile;
using kem::test::ReceivedClock;
using kem::test::ScopedUtcZone;
using kem::test::TempDir;
using kem::test::textsSent;
using kem::test::utcSeconds;
using kem::test::writeFile;

// The Russian locale under which the code page is windows-1251; a new machine has only C.
void makeRussianLocale() {
    static const bool made = [] {
        const int status = std::system(
            "locale -a 2>/dev/null | grep -qx 'ru_RU.utf8' || "
            "flock /tmp/kem_rds-localedef.lock localedef --no-archive -i ru_RU -f UTF-8 "
            "ru_RU.UTF-8 >/dev/null 2>&1");
        return status == 0;
    }();
    ASSERT_TRUE(made) << "cannot create the locale ru_RU.UTF-8 with localedef";
}

class CtlProcessTest : public testing::Test {
protected:
    [[nodiscard]] std::string settingsPath() const { return dir_.file("rds_dll.ini"); }

    void writeSettings(const std::string& port, const std::string& text = "Stored") {
        kem::test::writeCtlSettings(settingsPath(), port, text);
    }

    Finished run(const std::vector<std::string>& arguments, const std::string& locale = "C.UTF-8",
                 const std::string& input = "") {
        CtlProcess process(dir_.path(), arguments, environment(locale), input);
        return process.finish();
    }
    std::map<std::string, std::string> environment(const std::string& locale = "C.UTF-8") {
        return kem::test::ctlEnvironment(settingsPath(), locale);
    }

    TempDir dir_;
};

// --- Exit status ----------------------------------------------------------------------------

// What stands between kem-rds-ctl and a done command.
enum class Fault {
    None,            // a running encoder (the emulator) on the stored port
    NoSettingsFile,  // nothing at RDS_DLL_INI
    NoEncoder,       // the stored port doesn't exist
    Programming,     // the encoder answers that it is in programming mode
    OutputStopped,   // the encoder answers, then stops the line with XOFF: writes time out
    DiesMidWrite,    // the encoder takes six commands (the open's status query among them), then
                     // dies: the line may still take writes, but nothing answers
    DiesAtTheOpen,   // the same after the open's status query alone
    LockBlocked,     // the settings save can't take its lock
};

struct StatusCase {
    const char* name;
    std::vector<std::string> arguments;
    Fault fault;
    int status;
    const char* errorPart;  // in the one line on standard error; "" for none
};

void PrintTo(const StatusCase& c, std::ostream* os) {
    *os << c.name;
}

class CtlExitStatusTest : public CtlProcessTest, public testing::WithParamInterface<StatusCase> {};

TEST_P(CtlExitStatusTest, EndsWithItsStatusAndOneLine) {
    const StatusCase& c = GetParam();
    std::optional<EmulatorProcess> emulator;
    switch (c.fault) {
        case Fault::NoSettingsFile:
            break;
        case Fault::NoEncoder:
            writeSettings(dir_.file("no-such-port"));
            break;
        case Fault::Programming:
            emulator.emplace(dir_.path(), std::vector<std::string>{"--programming"});
            writeSettings(emulator->linkPath());
            break;
        case Fault::OutputStopped:
            // 'R', then XOFF, which a line with software flow control obeys.
            emulator.emplace(dir_.path(), std::vector<std::string>{"--answer", "5213"});
            writeSettings(emulator->linkPath());
            writeFile(settingsPath(),
                      readFile(settingsPath()) + "[Serial]\nFlowControl=Software\n");
            break;
        case Fault::DiesMidWrite:
        case Fault::DiesAtTheOpen:
            emulator.emplace(dir_.path(),
                             std::vector<std::string>{"--exit-after",
                                                      c.fault == Fault::DiesMidWrite ? "6" : "1"});
            writeSettings(emulator->linkPath());
            break;
        case Fault::LockBlocked:
            emulator.emplace(dir_.path());
            writeSettings(emulator->linkPath());
            std::filesystem::create_directory(settingsPath() + ".lock");
            break;
        case Fault::None:
            emulator.emplace(dir_.path());
            writeSettings(emulator->linkPath());
            break;
    }

    const Finished f = run(c.arguments);
    EXPECT_EQ(f.status, c.status) << f.err;
    EXPECT_EQ(f.out, "");
    if (c.status == 0) {
        EXPECT_EQ(f.err, "");
    } else {
        EXPECT_EQ(std::count(f.err.begin(), f.err.end(), '\n'), 1) << f.err;
        EXPECT_NE(f.err.find(c.errorPart), std::string::npos) << f.err;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Outcomes, CtlExitStatusTest,
    testing::Values(
        StatusCase{"Done", {"write"}, Fault::None, 0, ""},
        StatusCase{"DoneText", {"text", "On air"}, Fault::None, 0, ""},
        StatusCase{"DoneClock", {"clock", "--now"}, Fault::None, 0, ""},
        StatusCase{"NoSettingsFile", {"write"}, Fault::NoSettingsFile, 1, "no settings file at"},
        StatusCase{"UnknownCommand", {"send"}, Fault::None, 2, "unknown command 'send'"},
        StatusCase{"MissingText", {"text"}, Fault::None, 2, "needs a text"},
        StatusCase{"EmptyText", {"text", ""}, Fault::None, 2, "the text is empty"},
        StatusCase{
            "PortNotOpened", {"write"}, Fault::NoEncoder, 3, "the port could not be opened: "},
        StatusCase{"PortNotOpenedClock",
                   {"clock", "--now"},
                   Fault::NoEncoder,
                   3,
                   "(No such file or directory)"},
        StatusCase{"ProgrammingMode",
                   {"write"},
                   Fault::Programming,
                   4,
                   "the encoder is in programming mode"},
        StatusCase{"ProgrammingModeClock",
                   {"clock", "--now"},
                   Fault::Programming,
                   4,
                   "the encoder is in programming mode"},
        StatusCase{"WriteFailed", {"write"}, Fault::OutputStopped, 5, "a write to the encoder"},
        StatusCase{"EncoderDiedMidWrite",
                   {"-v", "write"},
                   Fault::DiesMidWrite,
                   5,
                   "a write to the encoder"},
        StatusCase{"EncoderDiedBeforeTheTitle",
                   {"text", "On air"},
                   Fault::DiesAtTheOpen,
                   5,
                   "a write to the encoder"},
        StatusCase{"WriteFailedClock",
                   {"clock", "--now"},
                   Fault::OutputStopped,
                   5,
                   "a write to the encoder"},
        StatusCase{
            "SaveFailed", {"text", "Not stored"}, Fault::LockBlocked, 6, "could not be saved"}),
    [](const auto& row) { return std::string(row.param.name); });

// --- Language -------------------------------------------------------------------------------

// Each line kem-rds-ctl writes is in the locale's language: Russian under a Russian locale (the
// window's texts at the start where it has them), English otherwise, never a mix.
struct LanguageCase {
    const char* name;
    std::vector<std::string> arguments;
    Fault fault;
    const char* locale;
    const char* line;  // the start of the one line on standard error, after "kem-rds-ctl: "
};

void PrintTo(const LanguageCase& c, std::ostream* os) {
    *os << c.name;
}

class CtlLanguageTest : public CtlProcessTest, public testing::WithParamInterface<LanguageCase> {};

bool hasCyrillic(const std::string& text) {
    // UTF-8 lead bytes of U+0400 to U+04FF.
    return std::any_of(text.begin(), text.end(), [](char c) {
        return static_cast<unsigned char>(c) == 0xD0 || static_cast<unsigned char>(c) == 0xD1;
    });
}

TEST_P(CtlLanguageTest, SpeaksTheLocalesLanguageThroughout) {
    const LanguageCase& c = GetParam();
    const bool russian = std::string(c.locale).starts_with("ru");
    if (russian)
        makeRussianLocale();
    std::optional<EmulatorProcess> emulator;
    if (c.fault == Fault::Programming) {
        emulator.emplace(dir_.path(), std::vector<std::string>{"--programming"});
        writeSettings(emulator->linkPath());
    } else if (c.fault == Fault::NoEncoder) {
        writeSettings(dir_.file("no-such-port"));
    } else if (c.fault == Fault::None) {
        emulator.emplace(dir_.path());
        writeSettings(emulator->linkPath());
    }
    const Finished f = run(c.arguments, c.locale);
    ASSERT_EQ(std::count(f.err.begin(), f.err.end(), '\n'), 1) << f.err;
    EXPECT_TRUE(f.err.starts_with(std::string("kem-rds-ctl: ") + c.line)) << f.err;
    // The paths of the test's folder are ASCII: a Cyrillic letter is the message's.
    EXPECT_EQ(hasCyrillic(f.err), russian) << f.err;
}

INSTANTIATE_TEST_SUITE_P(
    CommandsAndLocales, CtlLanguageTest,
    testing::Values(
        LanguageCase{"NoSettingsFileRu",
                     {"write"},
                     Fault::NoSettingsFile,
                     "ru_RU.UTF-8",
                     "Не найден файл инициализации! "},
        LanguageCase{
            "NoSettingsFileC", {"write"}, Fault::NoSettingsFile, "C.UTF-8", "no settings file at "},
        LanguageCase{"PortNotOpenedRu",
                     {"write"},
                     Fault::NoEncoder,
                     "ru_RU.UTF-8",
                     "Ошибка открытия порта: "},
        LanguageCase{"PortNotOpenedC",
                     {"write"},
                     Fault::NoEncoder,
                     "C.UTF-8",
                     "the port could not be opened: "},
        LanguageCase{"ClockPortNotOpenedRu",
                     {"clock", "--now"},
                     Fault::NoEncoder,
                     "ru_RU.UTF-8",
                     "Ошибка открытия порта: "},
        LanguageCase{"ProgrammingModeRu",
                     {"write"},
                     Fault::Programming,
                     "ru_RU.UTF-8",
                     "Ошибка. Установлен режим программировая! ("},
        LanguageCase{"ProgrammingModeC",
                     {"write"},
                     Fault::Programming,
                     "C.UTF-8",
                     "the encoder is in programming mode ("},
        LanguageCase{"EmptyTextRu", {"text", ""}, Fault::None, "ru_RU.UTF-8", "текст пуст"},
        LanguageCase{"EmptyTextC", {"text", ""}, Fault::None, "C.UTF-8", "the text is empty"},
        LanguageCase{"UnknownCommandRu",
                     {"send"},
                     Fault::None,
                     "ru_RU.UTF-8",
                     "неизвестная команда 'send' (kem-rds-ctl --help перечисляет команды)"},
        LanguageCase{"UnknownCommandC",
                     {"send"},
                     Fault::None,
                     "C.UTF-8",
                     "unknown command 'send' (kem-rds-ctl --help lists the commands)"},
        LanguageCase{"MissingTextRu", {"text"}, Fault::None, "ru_RU.UTF-8", "команде text нужен"}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(CtlProcessTest, PortThatWontOpenNamesItsCauseInRussian) {
    makeRussianLocale();
    writeSettings(dir_.file("no-such-port"));
    const Finished f = run({"write"}, "ru_RU.UTF-8");
    EXPECT_EQ(f.status, 3);
    EXPECT_EQ(f.err, "kem-rds-ctl: Ошибка открытия порта: " + dir_.file("no-such-port") +
                         " (нет такого устройства)\n");
}

// --- Text -----------------------------------------------------------------------------------

struct TextCase {
    const char* name;
    std::string locale;
    std::string text;     // UTF-8, as on the command line
    std::string stored;   // string key 4 of the settings file afterwards, UTF-8
    std::size_t onAir;    // bytes of the text the encoder got
    std::string warning;  // a part of the warning of a cut; empty: no warning
};

void PrintTo(const TextCase& c, std::ostream* os) {
    *os << c.name;
}

class CtlTextTest : public CtlProcessTest, public testing::WithParamInterface<TextCase> {};

std::string repeat(const std::string& piece, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i)
        out += piece;
    return out;
}

TEST_P(CtlTextTest, StoresAndSendsTheTextCutAt64BytesOfTheCodePage) {
    const TextCase& c = GetParam();
    if (c.locale != "C.UTF-8")
        makeRussianLocale();
    EmulatorProcess emulator(dir_.path());
    writeSettings(emulator.linkPath());

    const Finished f = run({"text", c.text}, c.locale);
    EXPECT_EQ(f.status, 0) << f.err;
    if (c.warning.empty())
        EXPECT_EQ(f.err, "");
    else
        EXPECT_NE(f.err.find(c.warning), std::string::npos) << f.err;
    EXPECT_EQ(f.out, "");
    EXPECT_NE(readFile(settingsPath()).find("\n4=\"" + c.stored + "\"\n"), std::string::npos)
        << readFile(settingsPath());
    // The on-air command goes last.
    const auto state = emulator.waitForState(
        [](const EmulatorState& s) { return s.number("text_generation") >= 1; });
    ASSERT_TRUE(state) << emulator.standardError();
    EXPECT_EQ(state->bytes("text").size(), c.onAir);
    // A title is the text alone: the rest of the stored configuration stays as the encoder
    // holds it (here the emulator's start).
    EXPECT_EQ(state->at("pi"), "0x0000");
    EXPECT_EQ(state->number("switch_time"), 5);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, CtlTextTest,
    testing::Values(TextCase{"Short", "C.UTF-8", "Artist - Title", "Artist - Title", 14, ""},
                    TextCase{"Exactly64", "C.UTF-8", repeat("0123456789abcdef", 4),
                             repeat("0123456789abcdef", 4), 64, ""},
                    TextCase{"Longer", "C.UTF-8", repeat("0123456789", 7),
                             repeat("0123456789", 6) + "0123", 64,
                             "warning: the text is 70 bytes in CP1251; only the first 64 are kept"},
                    // Two bytes a letter in UTF-8, one in windows-1251: 40 letters are 40 bytes.
                    TextCase{"CyrillicUnderWindows1251", "ru_RU.UTF-8", repeat("Новости ", 5),
                             repeat("Новости ", 5), 40, ""},
                    TextCase{"Cyrillic70Letters", "ru_RU.UTF-8", repeat("Радио", 14),
                             repeat("Радио", 12) + "Ради", 64,
                             "внимание: текст занимает 70 байт в CP1251; "
                             "остаются только первые 64"},
                    // 20 bytes in windows-1251, 80 characters on air: "щ" is "shch".
                    TextCase{"CyrillicGrowsPast64OnAir", "ru_RU.UTF-8", repeat("щ", 20),
                             repeat("щ", 20), 64,
                             "внимание: в наборе символов RDS текст длиннее 64; в эфир: \"" +
                                 repeat("shch", 16) + "\"; не войдёт: \"щщщщ\" (4 симв.)"}),
    [](const auto& row) { return std::string(row.param.name); });

// The clock command carries no seconds: without --now it goes out as a minute begins, so the
// encoder's clock is right to the second. Checked on air: the first clock-time group after the
// command names the minute that true UTC is in when the group appears, less than a second into
// it. (This test waits for a minute edge: up to a minute.)
TEST_F(CtlProcessTest, ClockOnAirIsTrueUtcToTheSecond) {
    using std::chrono::system_clock;
    ScopedUtcZone utc;
    const std::string groupsPath = dir_.file("groups.txt");
    EmulatorProcess emulator(dir_.path(), {"--groups", groupsPath});
    writeSettings(emulator.linkPath());
    CtlProcess process(dir_.path(), {"clock"}, environment(), "");

    // Groups B with group type 4, version A: clock-time.
    const auto isClockTime = [](const RdsGroup& g) { return (g[1] >> 11) == 0x08; };
    std::vector<RdsGroup> groups;
    std::optional<system_clock::time_point> seenAt;
    const auto deadline = std::chrono::steady_clock::now() + 90s;
    while (!seenAt && std::chrono::steady_clock::now() < deadline) {
        std::string text = readFile(groupsPath);
        text.erase(text.find_last_of('\n') + 1);  // a line still being written waits
        const auto now = system_clock::now();
        groups = parseGroupLines(text);
        if (std::any_of(groups.begin(), groups.end(), isClockTime))
            seenAt = now;
        else
            std::this_thread::sleep_for(10ms);
    }
    const Finished f = process.finish(10s);
    ASSERT_EQ(f.status, 0) << f.err;
    ASSERT_TRUE(seenAt) << "no clock-time group on air";

    const Readback r = readBack(groups);
    ASSERT_FALSE(r.clocks.empty());
    const ReceivedClock& clock = r.clocks.front();
    const auto onAir = system_clock::from_time_t(utcSeconds(clock.mjd, clock.hour, clock.minute));
    const auto late = std::chrono::duration_cast<std::chrono::milliseconds>(*seenAt - onAir);
    EXPECT_GE(late.count(), 0) << "the minute on air has not begun yet";
    EXPECT_LT(late.count(), 1000) << "the clock on air is behind true UTC";
}

// The hourly clock and a playout system's title at the same moment: whichever opens the port
// second waits while the first holds it, so both land, every time.
TEST_F(CtlProcessTest, TextAndClockAtTheSameMomentBothLand) {
    EmulatorProcess emulator(dir_.path());
    writeSettings(emulator.linkPath());
    constexpr int kPairs = 20;
    for (int pair = 0; pair < kPairs; ++pair) {
        const std::string textDir = dir_.file("text" + std::to_string(pair));
        const std::string clockDir = dir_.file("clock" + std::to_string(pair));
        ASSERT_EQ(::mkdir(textDir.c_str(), 0700), 0);
        ASSERT_EQ(::mkdir(clockDir.c_str(), 0700), 0);
        CtlProcess text(textDir, {"text", "Title " + std::to_string(pair)}, environment(), "");
        CtlProcess clock(clockDir, {"clock", "--now"}, environment(), "");
        const Finished t = text.finish();
        const Finished c = clock.finish();
        EXPECT_EQ(t.status, 0) << "pair " << pair << ": " << t.err;
        EXPECT_EQ(c.status, 0) << "pair " << pair << ": " << c.err;
    }
    // Each process ends once its bytes are written; the emulator logs them a moment later.
    const auto clocksSent = [&emulator] {
        const auto lines = emulator.logLines();
        return std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
            return line.find(" CLOCK date=") != std::string::npos;
        });
    };
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while ((clocksSent() < kPairs || textsSent(emulator).size() < std::size_t{kPairs}) &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(20ms);
    EXPECT_EQ(clocksSent(), kPairs);
    const std::vector<std::string> texts = textsSent(emulator);
    ASSERT_EQ(texts.size(), std::size_t{kPairs});
    EXPECT_EQ(texts.back(), "\"Title 19\"");
}

TEST_F(CtlProcessTest, TextFromStandardInputTakesTheFirstLine) {
    EmulatorProcess emulator(dir_.path());
    writeSettings(emulator.linkPath());
    const Finished f = run({"--verbose", "text", "-"}, "C.UTF-8", "From a pipe\r\nsecond\n");
    EXPECT_EQ(f.status, 0) << f.err;
    EXPECT_NE(f.out.find("Sent the text"), std::string::npos) << f.out;
    ASSERT_TRUE(emulator.waitForLogLine("TEXT len="));
    EXPECT_EQ(textsSent(emulator), std::vector<std::string>({"\"From a pipe\""}));
}

TEST_F(CtlProcessTest, WriteSendsTheStoredConfigurationAndStoresNothing) {
    EmulatorProcess emulator(dir_.path());
    writeSettings(emulator.linkPath(), "Stored text");
    const std::string before = readFile(settingsPath());
    const Finished f = run({"write"});
    EXPECT_EQ(f.status, 0) << f.err;
    const auto state =
        emulator.waitForState([](const EmulatorState& s) { return s.at("pi") == "0xC201"; });
    ASSERT_TRUE(state) << emulator.standardError();
    EXPECT_EQ(state->bytes("text"), "Stored text");
    EXPECT_EQ(state->number("tp"), 1);
    EXPECT_EQ(state->number("pty"), 10);
    EXPECT_EQ(readFile(settingsPath()), before);
}

// A stored text that the window took whole but that grows past 64 in the RDS character set:
// `write` says what goes on air, as `text` does, and still sends.
TEST_F(CtlProcessTest, WriteWarnsOfAStoredTextCutOnAir) {
    makeRussianLocale();
    EmulatorProcess emulator(dir_.path());
    writeSettings(emulator.linkPath(), repeat("щ", 20));
    const Finished f = run({"write"}, "ru_RU.UTF-8");
    EXPECT_EQ(f.status, 0) << f.err;
    EXPECT_NE(f.err.find("не войдёт: \"щщщщ\" (4 симв.)"), std::string::npos) << f.err;
    const auto state =
        emulator.waitForState([](const EmulatorState& s) { return s.at("pi") == "0xC201"; });
    ASSERT_TRUE(state) << emulator.standardError();
    EXPECT_EQ(state->bytes("text"), repeat("shch", 16));
}

TEST_F(CtlProcessTest, WriteOverTheAsciiCommandSetReachesTheEncoderAndIsStoredThere) {
    EmulatorProcess emulator(dir_.path(), {"--protocol", "ascii"});
    writeSettings(emulator.linkPath(), "Stored text");
    writeFile(settingsPath(), readFile(settingsPath()) + "[Encoder]\nProtocol=ASCII\n");
    const Finished f = run({"write"});
    EXPECT_EQ(f.status, 0) << f.err;
    const auto state =
        emulator.waitForState([](const EmulatorState& s) { return s.at("pi") == "0xC201"; });
    ASSERT_TRUE(state) << emulator.standardError();
    EXPECT_EQ(state->bytes("text"), "Stored text");
    EXPECT_EQ(state->bytes("radio_text"), "Stored text");
    EXPECT_EQ(state->number("tp"), 1);
    EXPECT_EQ(state->number("pty"), 10);
    EXPECT_EQ(state->at("af_list"), "1,140");
    EXPECT_TRUE(emulator.waitForLogLine("ASCII *ALL +"))
        << testing::PrintToString(emulator.logLines());
}

// --- What a title sends, and what write sends -------------------------------------------------

// A protocol's lines in the emulator's log: the parts that only the station's settings have
// (and, under ASCII, the store to memory), and the parts of a title's lines.
struct WireCase {
    const char* name;
    std::vector<std::string> emulatorArgs;
    const char* section;  // the settings' [Encoder]
    std::vector<std::string> station;
    std::vector<std::string> title;
    const char* titleEnd;  // a part of the title's last line
};

void PrintTo(const WireCase& c, std::ostream* os) {
    *os << c.name;
}

const WireCase kWireCases[] = {
    {"Kem",
     {},
     "",
     {"TP ", "TA ", "MS ", "PTY ", "DI ", "SWITCH TIME ", "CHARS PER STEP ", "AF count=", "PI 0x"},
     {"TEXT len=15 ", "ON AIR"},
     "ON AIR"},
    // Acknowledged, so that every frame is in the log once kem-rds-ctl has ended.
    {"Uecp",
     {"--protocol", "uecp", "--acknowledge"},
     "[Encoder]\nProtocol=UECP\nAcknowledge=1\n",
     {": TA ", ": MS ", ": PTY ", ": DI ", ": AF ", ": PI "},
     {": PS \"KEM FM  \"", ": RT \"", " running 1 tags 4/0/6 1/9/6"},
     "RT+ toggle"},
    {"Ascii",
     {"--protocol", "ascii"},
     "[Encoder]\nProtocol=ASCII\n",
     {"ASCII TP=", "ASCII TA=", "ASCII MS=", "ASCII PTY=", "ASCII DI=", "ASCII AF=", "ASCII PI=",
      "ASCII *ALL"},
     {"ASCII PS=\"KEM FM  \" +", "ASCII DPS1=\"", "ASCII RT1=\"",
      "ASCII RTP=\"04,00,05,01,09,05\" +", "ASCII RTPRUN=\"1\" +"},
     "RTPRUN="},
};

class CtlWireTest : public CtlProcessTest, public testing::WithParamInterface<WireCase> {
protected:
    CtlWireTest() : emulator_(dir_.path(), GetParam().emulatorArgs) {
        writeSettings(emulator_.linkPath());
        std::string settings = readFile(settingsPath());
        settings.insert(settings.find("[Strings]\n") + 10, "2=\"KEM FM\"\n");
        writeFile(settingsPath(), settings + GetParam().section);
    }

    // The log's lines after the first `from`, without their stamps, once one holds `last`.
    std::vector<std::string> linesAfter(std::size_t from, const std::string& last) const {
        std::vector<std::string> lines;
        const auto until = std::chrono::steady_clock::now() + 20s;
        do {
            lines.clear();
            const std::vector<std::string> all = emulator_.logLines();
            for (std::size_t i = from; i < all.size(); ++i)
                lines.push_back(all[i].substr(all[i].find(' ') + 1));
            if (std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
                    return line.find(last) != std::string::npos;
                }))
                break;
            std::this_thread::sleep_for(20ms);
        } while (std::chrono::steady_clock::now() < until);
        return lines;
    }

    EmulatorProcess emulator_;
};

bool anyHolds(const std::vector<std::string>& lines, const std::string& part) {
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
        return line.find(part) != std::string::npos;
    });
}

// The port of the door's "Listening on udp://127.0.0.1:PORT" line, once it is printed.
std::uint16_t doorPort(const CtlProcess& door) {
    const std::string prefix = "Listening on udp://127.0.0.1:";
    const auto until = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < until) {
        const std::string out = door.out();
        if (const auto at = out.find(prefix);
            at != std::string::npos && out.find('\n', at) != std::string::npos)
            return static_cast<std::uint16_t>(std::stoi(out.substr(at + prefix.size())));
        std::this_thread::sleep_for(20ms);
    }
    return 0;
}

bool sendDatagram(std::uint16_t port, const std::string& bytes) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in door{};
    door.sin_family = AF_INET;
    door.sin_port = htons(port);
    ::inet_pton(AF_INET, "127.0.0.1", &door.sin_addr);
    const ssize_t sent = ::sendto(fd, bytes.data(), bytes.size(), 0,
                                  reinterpret_cast<const sockaddr*>(&door), sizeof door);
    ::close(fd);
    return sent == static_cast<ssize_t>(bytes.size());
}

// `write` sends the whole station and, under ASCII, stores it; a title from `text`, `watch` or
// `listen` sends its text with the PS field's name and the item's RT+ tags, nothing of the
// station, and stores nothing in the encoder's memory.
TEST_P(CtlWireTest, TitleSendsItsTextAndNothingOfTheStationWriteSendsEverything) {
    const WireCase& c = GetParam();
    ASSERT_EQ(run({"write"}).status, 0);
    std::size_t from = 0;
    {
        const std::vector<std::string> written = linesAfter(from, c.station.back());
        for (const std::string& part : c.station)
            EXPECT_TRUE(anyHolds(written, part)) << "write: " << part << "\n"
                                                 << testing::PrintToString(written);
        EXPECT_TRUE(anyHolds(written, "\"Stored\""));
        from += written.size();
    }

    const std::string title = dir_.file("title.txt");
    struct Title {
        const char* command;
        std::string text;
        std::function<Finished(const std::string&)> send;
    };
    const Title titles[] = {
        {"text", "Band B - Song A",
         [&](const std::string&) {
             return run({"text", "--artist", "Band B", "--title", "Song A"});
         }},
        {"watch", "Band C - Song D",
         [&](const std::string& text) {
             writeFile(title, text + "\n");
             CtlProcess watch(dir_.path(), {"watch", "--split", " - ", title}, environment(), "");
             EXPECT_TRUE(emulator_.waitForLogLine("\"" + text + "\"", 20s)) << watch.err();
             watch.signal(SIGTERM);
             return watch.finish();
         }},
        {"listen", "Band E - Song F",
         [&](const std::string&) {
             CtlProcess door(dir_.path(), {"--verbose", "listen", "udp://127.0.0.1:0"},
                             environment(), "");
             EXPECT_TRUE(sendDatagram(doorPort(door), "ARTIST=Band E\r\nTITLE=Song F\r\n"));
             EXPECT_TRUE(emulator_.waitForLogLine("\"Band E - Song F\"", 20s)) << door.err();
             door.signal(SIGTERM);
             return door.finish();
         }},
    };
    for (const Title& t : titles) {
        SCOPED_TRACE(t.command);
        const Finished f = t.send(t.text);
        EXPECT_EQ(f.status, 0) << f.err;
        const std::vector<std::string> sent = linesAfter(from, c.titleEnd);
        const std::string log = testing::PrintToString(sent);
        EXPECT_TRUE(anyHolds(sent, "\"" + t.text + "\"")) << log;
        for (const std::string& part : c.title)
            EXPECT_TRUE(anyHolds(sent, part)) << part << "\n" << log;
        for (const std::string& part : c.station)
            EXPECT_FALSE(anyHolds(sent, part)) << part << "\n" << log;
        from += sent.size();
    }
}

INSTANTIATE_TEST_SUITE_P(Protocols, CtlWireTest, testing::ValuesIn(kWireCases),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(CtlProcessTest, ShowAfterTextPrintsTheStoredText) {
    makeRussianLocale();
    EmulatorProcess emulator(dir_.path());
    writeSettings(emulator.linkPath());
    ASSERT_EQ(run({"text", "Новости \"дня\""}, "ru_RU.UTF-8").status, 0);
    const Finished f = run({"show", "--json"}, "ru_RU.UTF-8");
    EXPECT_EQ(f.status, 0) << f.err;
    EXPECT_NE(f.out.find(R"("text": "Новости \"дня\"")"), std::string::npos) << f.out;
}

// --- Watch ----------------------------------------------------------------------------------

TEST_F(CtlProcessTest, WatchSendsTheTitleAfterEachWayOfChangingTheFileAndABurstOnce) {
    EmulatorProcess emulator(dir_.path());
    writeSettings(emulator.linkPath());
    const std::string title = dir_.file("title.txt");
    writeFile(title, "First title\n");
    CtlProcess watch(dir_.path(), {"watch", title}, environment(), "");

    const auto sentCount = [&](std::size_t count) {
        const auto until = std::chrono::steady_clock::now() + 20s;
        while (textsSent(emulator).size() < count && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(20ms);
        return textsSent(emulator);
    };
    ASSERT_EQ(sentCount(1), std::vector<std::string>({"\"First title\""}));

    // Replaced by a rename, as most playout systems write it.
    writeFile(title + ".new", "Renamed over\n");
    ASSERT_EQ(std::rename((title + ".new").c_str(), title.c_str()), 0);
    EXPECT_EQ(sentCount(2).back(), "\"Renamed over\"");

    // Rewritten in place.
    {
        const int fd = ::open(title.c_str(), O_WRONLY | O_TRUNC);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, "In place\n", 9), 9);
        ::close(fd);
    }
    EXPECT_EQ(sentCount(3).back(), "\"In place\"");

    // Deleted, reported, and created again.
    ASSERT_EQ(::unlink(title.c_str()), 0);
    const auto until = std::chrono::steady_clock::now() + 20s;
    while (watch.err().find("No such file") == std::string::npos &&
           std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(20ms);
    EXPECT_NE(watch.err().find(title + ": No such file"), std::string::npos) << watch.err();
    writeFile(title, "Back again\n");
    EXPECT_EQ(sentCount(4).back(), "\"Back again\"");

    // A burst: ten titles within a few milliseconds are sent once, the last one.
    for (int i = 1; i <= 10; ++i) {
        writeFile(title + ".new", "Burst " + std::to_string(i) + "\n");
        ASSERT_EQ(std::rename((title + ".new").c_str(), title.c_str()), 0);
    }
    EXPECT_EQ(sentCount(5).back(), "\"Burst 10\"");
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(textsSent(emulator).size(), 5u);

    watch.signal(SIGTERM);
    const Finished f = watch.finish();
    EXPECT_EQ(f.status, 0) << f.err;
    EXPECT_EQ(f.out, "");
}

// A title whose send failed (no encoder on the port yet, as while it restarts) is sent again
// once the encoder is there, without a change to the file; --verbose lines reach a pipe as they
// happen, not at the end.
TEST_F(CtlProcessTest, WatchSendsAFailedTitleAgainOnceTheEncoderIsThere) {
    // The emulator's link is made in the test's folder when it starts.
    const std::string link = dir_.file("encoder");
    writeSettings(link);
    const std::string title = dir_.file("title.txt");
    writeFile(title, "Sent again\n");
    CtlProcess watch(dir_.path(), {"--verbose", "watch", title}, environment(), "");

    const auto until = std::chrono::steady_clock::now() + 20s;
    while (watch.err().find("could not be opened") == std::string::npos &&
           std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(20ms);
    ASSERT_NE(
        watch.err().find("the port could not be opened: " + link + " (No such file or directory)"),
        std::string::npos)
        << watch.err();

    EmulatorProcess emulator(dir_.path());
    ASSERT_EQ(emulator.linkPath(), link);
    // The waits double from 1 s; the title lands at the next try after the start.
    ASSERT_TRUE(emulator.waitForLogLine("\"Sent again\"", 40s)) << watch.err();
    const auto printed = std::chrono::steady_clock::now() + 20s;
    while (watch.out().find("Sent the text") == std::string::npos &&
           std::chrono::steady_clock::now() < printed)
        std::this_thread::sleep_for(20ms);
    EXPECT_NE(watch.out().find("Sent the text to " + link), std::string::npos) << watch.out();

    watch.signal(SIGTERM);
    const Finished f = watch.finish();
    EXPECT_EQ(f.status, 0) << f.err;
    EXPECT_EQ(textsSent(emulator), std::vector<std::string>{"\"Sent again\""});
}

// --- Titles from outside: their encodings, and what is no title ----------------------------

// "Новости - Радио Маяк" as playout systems and Notepad write it on a Russian PC.
const std::string kNewsUtf8 = "Новости - Радио Маяк";
const std::string kNewsCp1251 =
    "\xCD\xEE\xE2\xEE\xF1\xF2\xE8 - \xD0\xE0\xE4\xE8\xEE \xCC\xE0\xFF\xEA";
const std::string kNewsKoi8r =
    "\xEE\xCF\xD7\xCF\xD3\xD4\xC9 - \xF2\xC1\xC4\xC9\xCF \xED\xC1\xD1\xCB";
std::string newsUtf16Le(const std::string& lineEnd) {
    std::string bytes = "\xFF\xFE";
    for (const char16_t unit : u"Новости - Радио Маяк") {
        if (unit == 0)
            break;
        bytes += static_cast<char>(unit & 0xFF);
        bytes += static_cast<char>(unit >> 8);
    }
    for (const char c : lineEnd)
        bytes += std::string{c, '\0'};
    return bytes;
}
// The start of a binary file, or one caught half-written.
std::string randomBytes(std::size_t count) {
    std::mt19937 generator(20270104);
    std::uniform_int_distribution<int> byte(0, 255);
    std::string bytes;
    for (std::size_t i = 0; i < count; ++i)
        bytes += static_cast<char>(byte(generator));
    return bytes;
}
// Transliterated into the RDS character set as every text is.
constexpr const char* kNewsOnAir = "\"Novosti - Radio Maiak\"";

struct TitleFileCase {
    const char* name;
    std::string content;
    std::vector<std::string> options;  // before the command
    bool taken;
    std::string said;  // taken: nothing; refused: the line on standard error after the path
};

void PrintTo(const TitleFileCase& c, std::ostream* os) {
    *os << c.name;
}

class CtlTitleFileTest : public CtlProcessTest,
                         public testing::WithParamInterface<TitleFileCase> {};

// Under a Russian locale, whose code page is windows-1251. A title taken goes on air and into the
// settings file; one refused leaves both as they were: no text command reaches the encoder.
TEST_P(CtlTitleFileTest, WatchTakesEachEncodingAndRefusesWhatIsNoTitle) {
    const TitleFileCase& c = GetParam();
    makeRussianLocale();
    EmulatorProcess emulator(dir_.path());
    writeSettings(emulator.linkPath());
    const std::string title = dir_.file("title.txt");
    writeFile(title, c.content);
    std::vector<std::string> arguments = c.options;
    arguments.insert(arguments.end(), {"watch", title});
    CtlProcess watch(dir_.path(), arguments, environment("ru_RU.UTF-8"), "");
    if (c.taken) {
        ASSERT_TRUE(emulator.waitForLogLine(kNewsOnAir, 20s)) << watch.err();
        EXPECT_EQ(textsSent(emulator), std::vector<std::string>{kNewsOnAir});
        const auto until = std::chrono::steady_clock::now() + 20s;
        while (readFile(settingsPath()).find("\n4=\"" + kNewsUtf8 + "\"\n") == std::string::npos &&
               std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(20ms);
        EXPECT_NE(readFile(settingsPath()).find("\n4=\"" + kNewsUtf8 + "\"\n"), std::string::npos)
            << readFile(settingsPath());
    } else {
        const std::string said = "kem-rds-ctl: " + title + ": " + c.said +
                                 "; ничего не отправлено, в эфире прежнее название\n";
        const auto until = std::chrono::steady_clock::now() + 20s;
        while (watch.err().find(said) == std::string::npos &&
               std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(20ms);
        EXPECT_EQ(watch.err(), said);
        // A change to the file is taken after a quarter of a second: long past.
        std::this_thread::sleep_for(500ms);
        EXPECT_EQ(textsSent(emulator), std::vector<std::string>{});
        EXPECT_NE(readFile(settingsPath()).find("\n4=\"Stored\"\n"), std::string::npos)
            << readFile(settingsPath());
    }
    watch.signal(SIGTERM);
    EXPECT_EQ(watch.finish().status, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Files, CtlTitleFileTest,
    testing::Values(TitleFileCase{"Windows1251", kNewsCp1251 + "\r\n", {}, true, ""},
                    TitleFileCase{"Utf16LeWithMark", newsUtf16Le("\r\nnext\r\n"), {}, true, ""},
                    TitleFileCase{"Utf8WithMark", "\xEF\xBB\xBF" + kNewsUtf8 + "\n", {}, true, ""},
                    TitleFileCase{"ForcedKoi8r", kNewsKoi8r, {"--encoding", "koi8-r"}, true, ""},
                    TitleFileCase{"RandomBytes", randomBytes(300), {}, false, "не текст"},
                    TitleFileCase{"SpacesOnly", "      \r\n", {}, false, "одни пробелы"},
                    TitleFileCase{"Empty", "", {}, false, "пустая строка"}),
    [](const auto& row) { return std::string(row.param.name); });

struct InputCase {
    const char* name;
    std::string input;
    std::vector<std::string> options;  // before the command
    int status;
    std::vector<std::string> sent;  // the texts the encoder got
    std::string said;               // on standard error
};

void PrintTo(const InputCase& c, std::ostream* os) {
    *os << c.name;
}

class CtlInputTest : public CtlProcessTest, public testing::WithParamInterface<InputCase> {};

TEST_P(CtlInputTest, TextFromStandardInputIsReadAsAFileIs) {
    const InputCase& c = GetParam();
    makeRussianLocale();
    EmulatorProcess emulator(dir_.path());
    writeSettings(emulator.linkPath());
    std::vector<std::string> arguments = c.options;
    arguments.insert(arguments.end(), {"text", "-"});
    const Finished f = run(arguments, "ru_RU.UTF-8", c.input);
    EXPECT_EQ(f.status, c.status) << f.err;
    EXPECT_EQ(f.err, c.said);
    if (!c.sent.empty()) {
        ASSERT_TRUE(emulator.waitForLogLine("TEXT len="));
    }
    EXPECT_EQ(textsSent(emulator), c.sent);
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, CtlInputTest,
    testing::Values(
        InputCase{"Utf8WithMark",
                  "\xEF\xBB\xBF"
                  "From a pipe\nsecond\n",
                  {},
                  0,
                  {"\"From a pipe\""},
                  ""},
        InputCase{"Utf16LeWithMark", newsUtf16Le("\n"), {}, 0, {kNewsOnAir}, ""},
        InputCase{"Windows1251", kNewsCp1251 + "\n", {}, 0, {kNewsOnAir}, ""},
        InputCase{"ForcedUtf16Le",
                  newsUtf16Le("\r\n").substr(2),
                  {"--encoding=UTF-16LE"},
                  0,
                  {kNewsOnAir},
                  ""},
        InputCase{"SpacesOnly",
                  "   \n",
                  {},
                  2,
                  {},
                  "kem-rds-ctl: стандартный ввод: одни пробелы; ничего не отправлено, в эфире "
                  "прежнее название\n"},
        InputCase{"UnknownEncoding",
                  "Title\n",
                  {"--encoding", "klingon"},
                  2,
                  {},
                  "kem-rds-ctl: неизвестная кодировка 'klingon': utf-8, utf-16le, utf-16be или "
                  "кодовая страница, например windows-1251 (kem-rds-ctl --help перечисляет "
                  "команды)\n"}),
    [](const auto& row) { return std::string(row.param.name); });

// A title in a folder every user may write, with no sticky bit, is refused at the start.
TEST_F(CtlProcessTest, WatchRefusesATitleInAFolderEveryUserMayWrite) {
    const std::string folder = dir_.file("shared");
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    ASSERT_EQ(::chmod(folder.c_str(), 0777), 0);
    writeFile(folder + "/title.txt", "Title\n");
    CtlProcess watch(dir_.path(), {"watch", folder + "/title.txt"}, environment(), "");
    const Finished f = watch.finish();
    EXPECT_EQ(f.status, 1) << f.err;
    EXPECT_NE(f.err.find(folder + " may be written by every user"), std::string::npos) << f.err;
}

// What a playout system writes is what a receiver shows: the title's RadioText, read back from
// the emulator's group stream by libv4l2rds.
TEST_F(CtlProcessTest, WatchedTitleReachesTheAirAsARadioText) {
    EmulatorProcess emulator(dir_.path(), {"--groups", dir_.file("groups.txt")});
    writeSettings(emulator.linkPath());
    // The station, as "Записать" sent it; the titles leave it on air.
    ASSERT_EQ(run({"write"}).status, 0);
    const std::string title = dir_.file("title.txt");
    writeFile(title, "Waiting\n");
    CtlProcess watch(dir_.path(), {"watch", title}, environment(), "");
    ASSERT_TRUE(emulator.waitForLogLine("\"Waiting\"", 20s)) << watch.err();

    writeFile(title + ".new", "Now: Song A - Band B\n");
    ASSERT_EQ(std::rename((title + ".new").c_str(), title.c_str()), 0);
    ASSERT_TRUE(emulator.waitForLogLine("\"Now: Song A - Band B\"", 20s)) << watch.err();
    // A RadioText of 20 characters takes five 2A groups; a few seconds of air carry it whole.
    std::this_thread::sleep_for(3s);
    watch.signal(SIGTERM);
    EXPECT_EQ(watch.finish().status, 0);
    ASSERT_EQ(emulator.terminate(), 0);

    const kem::test::Readback r =
        kem::test::readBack(kem::test::parseGroupLines(readFile(dir_.file("groups.txt"))));
    ASSERT_FALSE(r.radioTexts.empty());
    EXPECT_EQ(r.radioTexts.back().text, "Now: Song A - Band B");
    EXPECT_EQ(r.pi, 0xC201);
}

// --- Cyrillic on air ----------------------------------------------------------------------------

// The [Text] section's schemes on a receiver's air for each protocol, and without the section the
// passport rules as before. The byte protocol has no PS command: its PS on air is the text's
// window, and the stored name never reaches the encoder. Over ASCII the air carries the dynamic
// PS (the text's window) while the station's name is stored as the encoder's PS.
struct SchemeAirCase {
    const char* name;
    std::vector<std::string> emulatorArgs;
    const char* sections;
    const char* radioText;
    const char* psSent;   // the emulator's log line of the PS; nullptr: none is sent
    const char* psOnAir;  // nullptr: not the stored name's
};

void PrintTo(const SchemeAirCase& c, std::ostream* os) {
    *os << c.name;
}

constexpr const char* kSchemes = "[Text]\nRadioTextScheme=station\nPsScheme=lookalike\n";

const SchemeAirCase kSchemeAirCases[] = {
    {"KemStation", {}, kSchemes, "Radio Mayak", nullptr, nullptr},
    {"UecpStation",
     {"--protocol", "uecp", "--acknowledge"},
     "[Encoder]\nProtocol=UECP\nAcknowledge=1\n[Text]\nRadioTextScheme=station\n"
     "PsScheme=lookalike\n",
     "Radio Mayak",
     ": PS \"PYCCKOE \"",
     "PYCCKOE "},
    {"AsciiStation",
     {"--protocol", "ascii"},
     "[Encoder]\nProtocol=ASCII\n[Text]\nRadioTextScheme=station\nPsScheme=lookalike\n",
     "Radio Mayak",
     "ASCII PS=\"PYCCKOE \" +",
     nullptr},
    {"KemPassport", {}, "", "Radio Maiak", nullptr, nullptr},
    {"UecpPassport",
     {"--protocol", "uecp", "--acknowledge"},
     "[Encoder]\nProtocol=UECP\nAcknowledge=1\n",
     "Radio Maiak",
     ": PS \"RUSSKOE \"",
     "RUSSKOE "},
    {"AsciiPassport",
     {"--protocol", "ascii"},
     "[Encoder]\nProtocol=ASCII\n",
     "Radio Maiak",
     "ASCII PS=\"RUSSKOE \" +",
     nullptr},
};

class CtlSchemeAirTest : public CtlProcessTest,
                         public testing::WithParamInterface<SchemeAirCase> {};

TEST_P(CtlSchemeAirTest, WriteSendsEachFieldByItsScheme) {
    const SchemeAirCase& c = GetParam();
    std::vector<std::string> args = c.emulatorArgs;
    args.insert(args.end(), {"--groups", dir_.file("groups.txt")});
    EmulatorProcess emulator(dir_.path(), args);
    writeSettings(emulator.linkPath(), "Радио Маяк");
    std::string settings = readFile(settingsPath());
    settings.insert(settings.find("[Strings]\n") + 10, "2=\"РУССКОЕ\"\n");
    writeFile(settingsPath(), settings + c.sections);

    const Finished write = run({"write"});
    ASSERT_EQ(write.status, 0) << write.err;
    const auto wanted = [&](const Readback& r) {
        const bool text = r.radioText == std::string(c.radioText);
        const bool ps = !c.psOnAir || std::any_of(r.ps.begin(), r.ps.end(), [&](const auto& p) {
            return p.text == c.psOnAir;
        });
        return text && ps;
    };
    Readback r;
    const auto until = std::chrono::steady_clock::now() + 20s;
    do {
        std::this_thread::sleep_for(200ms);
        r = readBack(parseGroupLines(readFile(dir_.file("groups.txt"))));
    } while (!wanted(r) && std::chrono::steady_clock::now() < until);
    EXPECT_EQ(r.radioText.value_or("(none)"), c.radioText);
    if (c.psOnAir) {
        std::vector<std::string> names;
        for (const auto& p : r.ps)
            names.push_back(p.text);
        EXPECT_NE(std::find(names.begin(), names.end(), c.psOnAir), names.end())
            << testing::PrintToString(names);
    }
    const std::vector<std::string> log = emulator.logLines();
    const bool psSent = std::any_of(log.begin(), log.end(), [](const std::string& line) {
        return line.find(": PS \"") != std::string::npos ||
               line.find("ASCII PS=") != std::string::npos;
    });
    if (c.psSent) {
        EXPECT_TRUE(emulator.waitForLogLine(c.psSent)) << emulator.standardError();
        // Read back, the Latin the encoder holds is the Cyrillic stored, each by its scheme.
        const Finished same = run({"diff"});
        EXPECT_EQ(same.status, 0) << same.out << same.err;
    } else {
        EXPECT_FALSE(psSent);
    }
    ASSERT_EQ(emulator.terminate(), 0);
}

INSTANTIATE_TEST_SUITE_P(Protocols, CtlSchemeAirTest, testing::ValuesIn(kSchemeAirCases),
                         [](const auto& row) { return std::string(row.param.name); });

// A music note has no form on air: the text goes without it, never with a '?', and kem-rds-ctl
// says so; a '?' typed stays.
TEST_F(CtlProcessTest, TextLeavesOutAMusicNoteAndKeepsAQuestionMark) {
    EmulatorProcess emulator(dir_.path());
    writeSettings(emulator.linkPath());
    const Finished f = run({"text", "♪ Кто там? ♪ Хит 🎵 дня"});
    ASSERT_EQ(f.status, 0) << f.err;
    EXPECT_EQ(textsSent(emulator), std::vector<std::string>{"\"Kto tam? Khit dnia\""});
    EXPECT_NE(f.err.find("left out of the text: \"♪♪🎵\""), std::string::npos) << f.err;

    const Finished preview = run({"preview", "Песня ♪ дня"});
    ASSERT_EQ(preview.status, 0) << preview.err;
    EXPECT_NE(preview.out.find("Text on air: \"Pesnia dnia\""), std::string::npos) << preview.out;
    EXPECT_NE(preview.out.find("left out of the text: \"♪\""), std::string::npos) << preview.out;
}

}  // namespace

// --- RT+ and the station's name over UECP -----------------------------------------------------

namespace rtplus {

using kem::test::ReceivedRtPlus;
using kem::test::ReceivedTag;

constexpr unsigned kTitle = 1;
constexpr unsigned kArtist = 4;

class CtlUecpTest : public CtlProcessTest {
protected:
    // `emulated`: the emulator's --protocol; `chosen`: the settings' [Encoder] Protocol.
    explicit CtlUecpTest(const std::string& emulated = "uecp", const std::string& chosen = "UECP")
        : emulator_(dir_.path(), {"--protocol", emulated, "--groups", dir_.file("groups.txt")}) {
        writeFile(settingsPath(), "[Strings]\n1=\"" + emulator_.linkPath() +
                                      "\"\n2=\"KEM FM\"\n3=\"C201\"\n4=\"Stored\"\n"
                                      "[Numbers]\n1=1\n8=10\n9=876\n10=1015\n11=224\n13=3\n"
                                      "14=8\n15=0\n[Encoder]\nProtocol=" +
                                      chosen + "\n");
    }

    // Runs kem-rds-ctl to a good end and waits for the emulator to hold what it sent.
    void send(const std::vector<std::string>& arguments) {
        const long long before = generation();
        const Finished f = run(arguments);
        ASSERT_EQ(f.status, 0) << f.err;
        const bool tags =
            std::find(arguments.begin(), arguments.end(), "--artist") != arguments.end();
        const auto state = emulator_.waitForState([&](const EmulatorState& s) {
            return !tags ||
                   (s.has("rt_plus_generation") && s.number("rt_plus_generation") > before);
        });
        ASSERT_TRUE(state) << emulator_.standardError();
    }

    long long generation() const {
        const auto state = emulator_.waitForState([](const EmulatorState&) { return true; });
        return state && state->has("rt_plus_generation") ? state->number("rt_plus_generation") : 0;
    }

    // The RT+ on air so far, once `wanted` says it is all there (at most 20 s of air).
    kem::test::RtPlusReadback onAir(
        const std::function<bool(const kem::test::RtPlusReadback&)>& wanted) const {
        const auto until = std::chrono::steady_clock::now() + 20s;
        kem::test::RtPlusReadback r;
        do {
            std::this_thread::sleep_for(200ms);
            r = kem::test::readRtPlus(
                kem::test::parseGroupLines(readFile(dir_.file("groups.txt"))));
        } while (!wanted(r) && std::chrono::steady_clock::now() < until);
        return r;
    }

    EmulatorProcess emulator_;
};

// The item's tags as a receiver reads them: the artist and the title where they stand in the
// text on air, a new item with a new toggle, the same item sent again with the old one.
TEST_F(CtlUecpTest, ItemTagsReachTheAirAndTheToggleMarksEachNewItem) {
    send({"text", "--artist", "Band B", "--title", "Song A"});
    ASSERT_FALSE(onAir([](const kem::test::RtPlusReadback& read) {
                     return !read.items.empty();
                 }).items.empty());
    send({"text", "--artist", "Band B", "--title", "Song A"});
    const auto resent = emulator_.waitForState([](const EmulatorState&) { return true; });
    // Air enough for the resend's announcement and tags (a place every 11 groups).
    std::this_thread::sleep_for(2s);
    send({"text", "--title", "Next Song", "--artist", "Other", "On air: Next Song by Other"});
    const kem::test::RtPlusReadback r =
        onAir([](const kem::test::RtPlusReadback& read) { return read.items.size() >= 2; });

    EXPECT_GE(r.announcements, 1u);
    EXPECT_EQ(r.groupCode, 0x16u) << "11A";
    ASSERT_EQ(r.items.size(), 2u) << "the resend is no new item";
    const ReceivedRtPlus& first = r.items[0];
    EXPECT_TRUE(first.running);
    EXPECT_EQ(first.tags[0], (ReceivedTag{kArtist, 0, 6})) << "\"Band B - Song A\"";
    EXPECT_EQ(first.tags[1], (ReceivedTag{kTitle, 9, 6}));
    const ReceivedRtPlus& second = r.items[1];
    EXPECT_NE(second.toggle, first.toggle);
    EXPECT_TRUE(second.running);
    EXPECT_EQ(second.tags[0], (ReceivedTag{kArtist, 21, 5}));
    EXPECT_EQ(second.tags[1], (ReceivedTag{kTitle, 8, 9}));
    ASSERT_TRUE(resent);
    EXPECT_EQ(resent->at("rt_plus").substr(0, 1), first.toggle ? "1" : "0")
        << "the same item again keeps its toggle";
}

// The tags stand where the artist and the title are in the text as it goes on air, whichever
// scheme writes it: Щ is "Shch" (4) by the passport rules, "Sch" (3) by the stations', and the
// title moves with it.
TEST_F(CtlUecpTest, ItemTagsFollowTheTextsSchemeWhereLengthsChange) {
    struct Case {
        const char* name;
        const char* section;
        ReceivedTag artist;
        ReceivedTag title;
    };
    const Case cases[] = {
        {"Passport", "", ReceivedTag{kArtist, 0, 7},
         ReceivedTag{kTitle, 10, 4}},  // "Shchuka - Elka"
        {"Station", "[Text]\nRadioTextScheme=station\n", ReceivedTag{kArtist, 0, 6},
         ReceivedTag{kTitle, 9, 5}},  // "Schuka - Yolka"
    };
    const std::string settings = readFile(settingsPath());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(settingsPath(), settings + c.section);
        send({"text", "--artist", "Щука", "--title", "Ёлка"});
        const auto state = emulator_.waitForState([](const EmulatorState&) { return true; });
        ASSERT_TRUE(state);
        const std::string tags = state->at("rt_plus");
        // "toggle,running,type,start,length,type,start,length"
        const auto field = [](const ReceivedTag& t) {
            return std::to_string(t.contentType) + "," + std::to_string(t.start) + "," +
                   std::to_string(t.length);
        };
        EXPECT_EQ(tags.substr(tags.find(',', 2) + 1), field(c.artist) + "," + field(c.title));
    }
}

// A text without an item (the window's Записать, a plain `text`) ends the item on air, whose
// tags would mark parts of the new text; once ended, later plain texts send no RT+ at all.
TEST_F(CtlUecpTest, PlainTextEndsTheItemOnAirOnce) {
    send({"text", "--artist", "Band B", "--title", "Song A"});
    const long long tagged = generation();
    send({"text", "News at noon"});
    const auto ended = emulator_.waitForState(
        [&](const EmulatorState& s) { return s.number("rt_plus_generation") > tagged; });
    ASSERT_TRUE(ended) << emulator_.standardError();
    EXPECT_EQ(ended->at("rt_plus").substr(2, 1), "0") << "not running";
    send({"text", "Weather"});
    send({"write"});
    EXPECT_EQ(generation(), ended->number("rt_plus_generation"));
    const kem::test::RtPlusReadback r = onAir([](const kem::test::RtPlusReadback& read) {
        return !read.items.empty() && !read.items.back().running;
    });
    ASSERT_FALSE(r.items.empty());
    EXPECT_FALSE(r.items.back().running) << "receivers drop the ended item's tags";
}

// Cyrillic is transliterated on its way to the air, so the tags count the Latin letters.
TEST_F(CtlUecpTest, CyrillicItemIsTaggedWhereItsTransliterationStands) {
    send({"text", "--artist", "Жанна Агузарова", "--title", "Щит"});
    const kem::test::RtPlusReadback r =
        onAir([](const kem::test::RtPlusReadback& read) { return !read.items.empty(); });
    ASSERT_FALSE(r.items.empty());
    // "Zhanna Aguzarova - Shchit"
    EXPECT_EQ(r.items[0].tags[0], (ReceivedTag{kArtist, 0, 16}));
    EXPECT_EQ(r.items[0].tags[1], (ReceivedTag{kTitle, 19, 6}));
}

// Under UECP the station's name is the PS field, from write and from text alike, never the
// text's first eight characters.
TEST_F(CtlUecpTest, StationsNameGoesOnAirFromThePsField) {
    send({"write"});
    auto state = emulator_.waitForState(
        [](const EmulatorState& s) { return s.has("static_ps") && s.bytes("text") == "Stored"; });
    ASSERT_TRUE(state) << emulator_.standardError();
    EXPECT_EQ(state->bytes("static_ps"), "KEM FM  ");
    send({"text", "A title longer than eight"});
    state = emulator_.waitForState(
        [](const EmulatorState& s) { return s.bytes("text") == "A title longer than eight"; });
    ASSERT_TRUE(state) << emulator_.standardError();
    EXPECT_EQ(state->bytes("static_ps"), "KEM FM  ");
    std::this_thread::sleep_for(2s);  // a few PS cycles of air
    const kem::test::Readback r =
        kem::test::readBack(kem::test::parseGroupLines(readFile(dir_.file("groups.txt"))));
    ASSERT_FALSE(r.ps.empty());
    EXPECT_EQ(r.ps.back().text, "KEM FM  ");
}

// The same station on an encoder of the ASCII command set: the tags go as RTP= (lengths minus
// one) and reach the air where the artist and the title stand.
class CtlAsciiItemTest : public CtlUecpTest {
protected:
    CtlAsciiItemTest() : CtlUecpTest("ascii", "ASCII") {}
};

TEST_F(CtlAsciiItemTest, ItemTagsReachTheAirOverTheAsciiCommandSet) {
    send({"text", "--artist", "Band B", "--title", "Song A", "On air: Song A by Band B"});
    const kem::test::RtPlusReadback r =
        onAir([](const kem::test::RtPlusReadback& read) { return !read.items.empty(); });
    ASSERT_FALSE(r.items.empty()) << emulator_.standardError();
    EXPECT_TRUE(r.items.back().running);
    EXPECT_EQ(r.items.back().tags[0], (ReceivedTag{kArtist, 18, 6}));
    EXPECT_EQ(r.items.back().tags[1], (ReceivedTag{kTitle, 8, 6}));
}

}  // namespace rtplus

// The byte protocol has no RT+ and no PS command: an item changes nothing on the wire.
TEST_F(CtlProcessTest, ItemSendsTheByteProtocolTheSameBytesAsItsText) {
    const auto commands = [this](const std::vector<std::string>& arguments) {
        // An emulator, and so a log, of its own for each run.
        const std::string folder = dir_.file(std::to_string(arguments.size()));
        std::filesystem::create_directory(folder);
        EmulatorProcess emulator(folder, {});
        writeSettings(emulator.linkPath());
        const Finished f = run(arguments);
        EXPECT_EQ(f.status, 0) << f.err;
        // The on-air command goes last.
        EXPECT_TRUE(emulator.waitForState(
            [](const EmulatorState& s) { return s.number("text_generation") >= 1; }));
        std::vector<std::string> lines;
        for (const std::string& line : emulator.logLines())
            lines.push_back(line.substr(line.find(' ') + 1));  // without the stamp
        return lines;
    };
    const std::vector<std::string> plain = commands({"text", "Band B - Song A"});
    EXPECT_FALSE(plain.empty());
    EXPECT_EQ(commands({"text", "--artist", "Band B", "--title", "Song A"}), plain);
}

// --- read and diff ---------------------------------------------------------------------------

// What write sent comes back with read, over UECP with acknowledgements and over ASCII: diff
// finds the fields the emulator holds otherwise before the write (exit 7, one line each) and
// none after it (exit 0).
TEST_F(CtlProcessTest, ReadAndDiffAfterWrite) {
    struct Case {
        const char* name;
        std::vector<std::string> emulatorArgs;
        const char* section;
    };
    for (const Case& c : {Case{"UECP",
                               {"--protocol", "uecp", "--acknowledge"},
                               "[Encoder]\nProtocol=UECP\nAcknowledge=1\n"},
                          Case{"ASCII", {"--protocol", "ascii"}, "[Encoder]\nProtocol=ASCII\n"}}) {
        SCOPED_TRACE(c.name);
        EmulatorProcess emulator(dir_.path(), c.emulatorArgs);
        writeSettings(emulator.linkPath());
        std::string settings = readFile(settingsPath());
        settings.insert(settings.find("[Strings]\n") + 10, "2=\"KEM FM\"\n");
        writeFile(settingsPath(), settings + c.section);

        const Finished before = run({"diff"});
        EXPECT_EQ(before.status, 7) << before.err;
        EXPECT_NE(before.out.find("PI: stored C201, in the encoder 0000\n"), std::string::npos)
            << before.out;

        const Finished write = run({"write"});
        ASSERT_EQ(write.status, 0) << write.err;
        const Finished same = run({"diff"});
        EXPECT_EQ(same.status, 0) << same.out << same.err;
        EXPECT_EQ(same.out, "");

        const Finished json = run({"read", "--json"});
        ASSERT_EQ(json.status, 0) << json.err;
        for (const char* member :
             {"\"pi\": \"C201\"", "\"ps\": \"KEM FM  \"", "\"tp\": true", "\"pty\": 10",
              "\"afMHz\": [87.6, 101.5]", "\"radioText\": \"Stored\""})
            EXPECT_NE(json.out.find(member), std::string::npos) << member << "\n" << json.out;
        const Finished text = run({"read"});
        ASSERT_EQ(text.status, 0) << text.err;
        EXPECT_NE(text.out.find("PI: C201\n"), std::string::npos) << text.out;
    }
}

// read and diff over lines that hand answers over as real ones do: CR and LF apart, paced,
// in bursts, echoed, late. What write sent comes back whole, and diff finds nothing; with
// answers later than a question waits, read prints each field as the encoder holds it or as
// null, or fails, and never a value that answered another question.
struct CtlLine {
    const char* name;
    std::vector<std::string> args;
    bool asciiOnly;
    bool late;
};

const CtlLine kCtlLines[] = {
    {"SplitLineEnds", {"--split-line-ends", "20"}, false, false},
    {"At9600Baud", {"--baud", "9600", "--answer-baud", "9600"}, false, false},
    {"EchoAndSplitLineEnds", {"--echo", "--split-line-ends", "20"}, true, false},
    {"Bursts", {"--burst", "3", "--burst-pause", "16"}, false, false},
    {"EveryThirdAnswerLate", {"--answer-late", "700", "--late-every", "3"}, false, true},
};

struct CtlEncoder {
    const char* name;
    std::vector<std::string> args;
    const char* section;
    bool ascii;
};

const CtlEncoder kCtlEncoders[] = {
    {"AsciiPty", {"--protocol", "ascii"}, "[Encoder]\nProtocol=ASCII\n", true},
    {"AsciiTcp",
     {"--protocol", "ascii", "--listen", "tcp://127.0.0.1:0"},
     "[Encoder]\nProtocol=ASCII\n",
     true},
    {"UecpPty",
     {"--protocol", "uecp", "--acknowledge"},
     "[Encoder]\nProtocol=UECP\nAcknowledge=1\n",
     false},
};

struct CtlLineRow {
    CtlLine line;
    CtlEncoder encoder;
};

void PrintTo(const CtlLineRow& row, std::ostream* os) {
    *os << row.line.name << row.encoder.name;
}

std::vector<CtlLineRow> ctlLineRows() {
    std::vector<CtlLineRow> rows;
    for (const CtlLine& line : kCtlLines)
        for (const CtlEncoder& encoder : kCtlEncoders)
            if (encoder.ascii || !line.asciiOnly)
                rows.push_back({line, encoder});
    return rows;
}

// The members of read --json, one a line: `"name": value`.
std::map<std::string, std::string> jsonMembers(const std::string& json) {
    std::map<std::string, std::string> members;
    std::istringstream lines(json);
    for (std::string line; std::getline(lines, line);) {
        const auto open = line.find('"');
        const auto close = line.find("\": ", open + 1);
        if (open == std::string::npos || close == std::string::npos)
            continue;
        std::string value = line.substr(close + 3);
        if (value.ends_with(","))
            value.pop_back();
        members[line.substr(open + 1, close - open - 1)] = value;
    }
    return members;
}

class CtlReadOverRealLines : public CtlProcessTest,
                             public testing::WithParamInterface<CtlLineRow> {};

TEST_P(CtlReadOverRealLines, ReadsWhatTheEncoderHoldsAndDiffFindsNothing) {
    const auto& [line, encoder] = GetParam();
    std::vector<std::string> args = encoder.args;
    args.insert(args.end(), line.args.begin(), line.args.end());
    EmulatorProcess emulator(dir_.path(), args);
    writeSettings(emulator.linkPath());
    std::string settings = readFile(settingsPath());
    settings.insert(settings.find("[Strings]\n") + 10, "2=\"KEM FM\"\n");
    writeFile(settingsPath(), settings + encoder.section);

    if (!line.late) {
        const Finished write = run({"write"});
        ASSERT_EQ(write.status, 0) << write.err;
        const Finished diff = run({"diff"});
        EXPECT_EQ(diff.status, 0) << diff.err;
        EXPECT_EQ(diff.out, "") << "fields the encoder does not hold";
        const Finished json = run({"read", "--json"});
        ASSERT_EQ(json.status, 0) << json.err;
        const std::map<std::string, std::string> members = jsonMembers(json.out);
        for (const auto& [name, value] : std::map<std::string, std::string>{
                 {"pi", "\"C201\""},
                 {"ps", "\"KEM FM  \""},
                 {"tp", "true"},
                 {"pty", "10"},
                 {"afMHz", "[87.6, 101.5]"},
                 {"radioText", "\"Stored\""},
                 {"dynamicPs", encoder.ascii ? "\"Stored\"" : "null"},
                 {"version", encoder.ascii ? "\"rds-emulator " KEM_RDS_VERSION "\"" : "null"}})
            EXPECT_EQ(members.count(name) ? members.at(name) : "(missing)", value) << name;
        return;
    }

    // What the encoder holds, put in past the line's faults; then each read may meet a late
    // answer. The values differ from question to question.
    kem::test::putContent(emulator, encoder.ascii);
    const std::map<std::string, std::string> held{
        {"pi", "\"C201\""},
        {"ps", "\"KEM FM  \""},
        {"tp", "true"},
        {"ta", "false"},
        {"ms", "true"},
        {"pty", "10"},
        {"di", "9"},
        {"afMHz", "[101.5, 89.2]"},
        {"radioText", "\"Radio KEM 101.5\""},
        {"dynamicPs", "\"Dynamic KEM text\""},
        {"clockTime", "true"},
        {"clock", encoder.ascii ? "{\"date\": \"2012-09-26\", \"time\": \"01:30:"
                                : "{\"date\": \"2012-09-25\", \"time\": \"21:30:"},
        {"version", "\"rds-emulator " KEM_RDS_VERSION "\""},
        {"onAirPs", encoder.ascii ? "\"Dynamic \"" : "\"KEM FM  \""},
    };
    for (int attempt = 0; attempt < 3; ++attempt) {
        SCOPED_TRACE("read " + std::to_string(attempt + 1));
        const Finished json = run({"read", "--json"});
        if (json.status != 0) {
            // The port not opened (the greeting late), or no field answered at all.
            EXPECT_TRUE(json.status == 3 || json.status == 1) << json.status << json.err;
            EXPECT_NE(json.err, "");
            continue;
        }
        for (const auto& [name, value] : jsonMembers(json.out)) {
            if (value == "null")
                continue;
            ASSERT_TRUE(held.count(name)) << name;
            EXPECT_TRUE(value.starts_with(held.at(name))) << name << ": " << value;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Lines, CtlReadOverRealLines, testing::ValuesIn(ctlLineRows()),
                         [](const auto& row) {
                             return std::string(row.param.line.name) + row.param.encoder.name;
                         });

// The byte protocol answers no question: read and diff say so, open no port and send nothing.
TEST_F(CtlProcessTest, ReadAndDiffRefuseTheByteProtocol) {
    EmulatorProcess emulator(dir_.path());
    writeSettings(emulator.linkPath());
    for (const char* command : {"read", "diff"}) {
        SCOPED_TRACE(command);
        const Finished got = run({command});
        EXPECT_EQ(got.status, 1);
        EXPECT_NE(got.err.find("answers no question"), std::string::npos) << got.err;
    }
    EXPECT_EQ(emulator.state().number("commands"), 0);
}
