// kem-rds-ctl as a process, as a playout system or a timer runs it: its exit status and the one
// line it writes for each failure, the text command under two code pages, and the watch of a
// title file, all against the encoder emulator over a pseudo-terminal.
#include "ctl_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "emulator_process.h"
#include "rds_readback.h"
#include "temp_dir.h"

namespace {

using namespace std::chrono_literals;
using kem::test::CtlProcess;
using kem::test::EmulatorProcess;
using kem::test::EmulatorState;
using kem::test::Finished;
using kem::test::readFile;
using kem::test::TempDir;
using kem::test::textsSent;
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
    // The programme identification goes last.
    const auto state = emulator.waitForState([](const EmulatorState& s) {
        return s.number("text_generation") >= 1 && s.at("pi") != "0x0000";
    });
    ASSERT_TRUE(state) << emulator.standardError();
    EXPECT_EQ(state->bytes("text").size(), c.onAir);
    // The rest of the stored configuration went with it.
    EXPECT_EQ(state->at("pi"), "0xC201");
    EXPECT_EQ(state->at("af_codes"), "1,140,224");
    EXPECT_EQ(state->number("switch_time"), 3);
    EXPECT_EQ(state->number("chars_per_step"), 8);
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
// encoder's clock is right to the second. (This test waits for a minute edge: up to a minute.)
TEST_F(CtlProcessTest, ClockGoesOutAsAMinuteBegins) {
    EmulatorProcess emulator(dir_.path());
    writeSettings(emulator.linkPath());
    CtlProcess process(dir_.path(), {"clock", "--verbose"}, environment(), "");
    const Finished f = process.finish(90s);
    const auto sentAt = std::chrono::system_clock::now();
    ASSERT_EQ(f.status, 0) << f.err;
    const auto state =
        emulator.waitForState([](const EmulatorState& st) { return st.number("clock_set") == 1; });
    ASSERT_TRUE(state) << emulator.standardError();
    // The process ended just after its send: the wall clock then is early in a minute, and the
    // minute sent is that one.
    const std::time_t now = std::chrono::system_clock::to_time_t(sentAt);
    std::tm utc{};
    ::gmtime_r(&now, &utc);
    EXPECT_LT(utc.tm_sec, 5) << f.out;
    EXPECT_EQ(state->number("minute"), utc.tm_min);
}

TEST_F(CtlProcessTest, TextFromStandardInputTakesTheFirstLine) {
    EmulatorProcess emulator(dir_.path());
    writeSettings(emulator.linkPath());
    const Finished f = run({"--verbose", "text", "-"}, "C.UTF-8", "From a pipe\r\nsecond\n");
    EXPECT_EQ(f.status, 0) << f.err;
    EXPECT_NE(f.out.find("Sent the configuration"), std::string::npos) << f.out;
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
    while (watch.out().find("Sent the configuration") == std::string::npos &&
           std::chrono::steady_clock::now() < printed)
        std::this_thread::sleep_for(20ms);
    EXPECT_NE(watch.out().find("Sent the configuration to " + link), std::string::npos)
        << watch.out();

    watch.signal(SIGTERM);
    const Finished f = watch.finish();
    EXPECT_EQ(f.status, 0) << f.err;
    EXPECT_EQ(textsSent(emulator), std::vector<std::string>{"\"Sent again\""});
}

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

}  // namespace
