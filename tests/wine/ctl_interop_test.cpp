// kem-rds-ctl.exe, the Windows build's command line, under Wine against the Linux encoder
// emulator: a Cyrillic argument in a Russian Windows (ANSI code page 1251) reaches the settings
// file, the encoder and the air, over a COM port and over UECP on TCP; write, clock --now and
// show --json do what they do on Linux; watch follows a title file that Linux programs replace
// and rewrite, and stops on Ctrl+C.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "emulator_process.h"
#include "rds_readback.h"
#include "temp_dir.h"
#include "wine_program.h"

namespace {

using namespace std::chrono_literals;
using kem::test::EmulatorProcess;
using kem::test::EmulatorState;
using kem::test::MappedComPort;
using kem::test::readFile;
using kem::test::TempDir;
using kem::test::windowsPath;
using kem::test::WineFinished;
using kem::test::WineProcess;
using kem::test::writeFile;

constexpr const char* kCtl = "kem-rds-ctl.exe";
// Never COM1 to COM4: Wine gives the machine's own serial console to COM1.
constexpr int kComPort = 9;

// Wine takes the ANSI code page from the Linux locale, which must be installed.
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

class WineCtlTest : public testing::Test {
protected:
    [[nodiscard]] std::string settingsPath() const { return dir_.file("rds_dll.ini"); }

    // The settings of the Linux ctl tests, on `port`, with `extra` sections after them.
    void writeSettings(const std::string& port, const std::string& text = "Stored",
                       const std::string& extra = "") {
        writeFile(settingsPath(), "[Strings]\n1=\"" + port + "\"\n3=\"C201\"\n4=\"" + text +
                                      "\"\n[Numbers]\n1=1\n8=10\n9=876\n10=1015\n11=224\n"
                                      "13=3\n14=8\n15=0\n" +
                                      extra);
    }

    // The settings file given as a Windows path; the locale sets Wine's ANSI code page.
    [[nodiscard]] std::map<std::string, std::string> environment(
        const std::string& locale = "ru_RU.UTF-8") const {
        return {{"RDS_DLL_INI", windowsPath(settingsPath())},
                {"LANG", locale},
                {"LC_ALL", locale},
                {"TZ", "UTC"}};
    }

    WineFinished run(const std::vector<std::string>& arguments,
                     std::map<std::string, std::string> changes = {}) {
        makeRussianLocale();
        auto env = environment();
        for (auto& [name, value] : changes)
            env[name] = value;
        return kem::test::runWindowsProgram(dir_.path(), kCtl, arguments, env);
    }

    // The output texts the emulator has been sent, in order.
    static std::vector<std::string> textsSent(const EmulatorProcess& emulator) {
        std::vector<std::string> texts;
        for (const std::string& line : emulator.logLines()) {
            // "<stamp> TEXT len=N "<text>""
            if (const auto at = line.find(" TEXT len="); at != std::string::npos)
                texts.push_back(line.substr(line.find(' ', at + 6) + 1));
        }
        return texts;
    }

    TempDir dir_;
};

// --- text, over each way to the encoder ------------------------------------------------------

struct TextCase {
    const char* name;
    std::vector<std::string> emulatorArgs;
    bool comPort;       // the emulator's pseudo-terminal as COM9; otherwise the address it serves
    const char* extra;  // settings sections after the Linux tests' ones
};

void PrintTo(const TextCase& c, std::ostream* os) {
    *os << c.name;
}

class WineCtlTextTest : public WineCtlTest, public testing::WithParamInterface<TextCase> {};

// The argument comes through Windows' wide command line (the ANSI argv would hold it in
// windows-1251); the settings file stores the text as UTF-8, the encoder gets it transliterated,
// and a receiver reads it so.
TEST_P(WineCtlTextTest, CyrillicArgumentReachesTheSettingsTheEncoderAndTheAir) {
    const TextCase& c = GetParam();
    std::vector<std::string> args = c.emulatorArgs;
    args.insert(args.end(), {"--groups", dir_.file("groups.txt")});
    EmulatorProcess emulator(dir_.path(), args);
    std::optional<MappedComPort> port;
    if (c.comPort)
        port.emplace(kComPort, emulator.linkPath());
    writeSettings(port ? port->name() : emulator.linkPath(), "Stored", c.extra);
    // The station, as "Записать" sent it; the title leaves it on air.
    ASSERT_EQ(run({"write"}).status, 0);

    const WineFinished f = run({"text", "Привет, эфир"});
    EXPECT_EQ(f.status, 0) << f.err;
    EXPECT_EQ(f.out, "");
    EXPECT_EQ(f.err, "");
    EXPECT_NE(readFile(settingsPath()).find("\n4=\"Привет, эфир\"\n"), std::string::npos)
        << readFile(settingsPath());
    const auto state = emulator.waitForState(
        [](const EmulatorState& s) { return s.bytes("text") == "Privet, efir"; });
    ASSERT_TRUE(state) << emulator.standardError();
    EXPECT_EQ(state->at("pi"), "0xC201");

    // A RadioText of 12 characters takes three 2A groups; a few seconds of air carry it whole.
    std::this_thread::sleep_for(3s);
    ASSERT_EQ(emulator.terminate(), 0);
    const kem::test::Readback r =
        kem::test::readBack(kem::test::parseGroupLines(readFile(dir_.file("groups.txt"))));
    ASSERT_FALSE(r.radioTexts.empty());
    EXPECT_EQ(r.radioTexts.back().text, "Privet, efir");
    EXPECT_EQ(r.pi, 0xC201);
}

INSTANTIATE_TEST_SUITE_P(Links, WineCtlTextTest,
                         testing::Values(TextCase{"KemOverComPort", {}, true, ""},
                                         TextCase{"UecpOverTcp",
                                                  {"--protocol", "uecp", "--acknowledge",
                                                   "--listen", "tcp://127.0.0.1:0"},
                                                  false,
                                                  "[Encoder]\nProtocol=UECP\nAcknowledge=1\n"}),
                         [](const auto& row) { return std::string(row.param.name); });

// --- write, clock, show ------------------------------------------------------------------------

TEST_F(WineCtlTest, WriteSendsTheStoredConfigurationAndStoresNothing) {
    EmulatorProcess emulator(dir_.path());
    const MappedComPort port(kComPort, emulator.linkPath());
    writeSettings(port.name(), "Stored text");
    const std::string before = readFile(settingsPath());

    const WineFinished f = run({"write"});
    EXPECT_EQ(f.status, 0) << f.err;
    EXPECT_EQ(f.out + f.err, "");
    const auto state =
        emulator.waitForState([](const EmulatorState& s) { return s.at("pi") == "0xC201"; });
    ASSERT_TRUE(state) << emulator.standardError();
    EXPECT_EQ(state->bytes("text"), "Stored text");
    EXPECT_EQ(state->at("af_codes"), "1,140,224");
    EXPECT_EQ(state->number("tp"), 1);
    EXPECT_EQ(state->number("pty"), 10);
    EXPECT_EQ(state->number("switch_time"), 3);
    EXPECT_EQ(readFile(settingsPath()), before);
}

// The UTC date and time of a moment as the clock command carries them: the date word (twice
// the MJD, modulo 65536), the hour and the minute.
std::tuple<long long, long long, long long> clockFields(std::time_t at) {
    constexpr long long kMjdOfUnixEpoch = 40587;
    const long long mjd = static_cast<long long>(at) / 86400 + kMjdOfUnixEpoch;
    const long long secondOfDay = static_cast<long long>(at) % 86400;
    return {(mjd * 2) & 0xFFFF, secondOfDay / 3600, secondOfDay / 60 % 60};
}

// Moscow keeps UTC+3 all year: the offset is six half hours, and the time sent is UTC.
TEST_F(WineCtlTest, ClockNowSendsTheUtcTimeAndTheZoneOffset) {
    EmulatorProcess emulator(dir_.path());
    const MappedComPort port(kComPort, emulator.linkPath());
    writeSettings(port.name());

    const std::time_t before = std::time(nullptr);
    const WineFinished f = run({"clock", "--now", "--verbose"}, {{"TZ", "Europe/Moscow"}});
    const std::time_t after = std::time(nullptr);
    ASSERT_EQ(f.status, 0) << f.err;
    // Under a Russian locale, kem-rds-ctl.exe speaks Russian (the user's UI language on Windows).
    EXPECT_NE(f.out.find("Часы кодера установлены"), std::string::npos) << f.out;
    const auto state =
        emulator.waitForState([](const EmulatorState& s) { return s.number("clock_set") == 1; });
    ASSERT_TRUE(state) << emulator.standardError();
    const auto sent =
        std::make_tuple(state->number("date_word"), state->number("hour"), state->number("minute"));
    // The minute as it stood while the program ran (a run may cross a minute's edge).
    EXPECT_TRUE(sent == clockFields(before) || sent == clockFields(after))
        << "date word " << std::get<0>(sent) << ", " << std::get<1>(sent) << ":"
        << std::get<2>(sent) << " UTC";
    EXPECT_EQ(state->number("offset"), 6);
}

// What text stored (quotes inside the argument too) is what show --json prints, as UTF-8 on a
// pipe.
TEST_F(WineCtlTest, ShowJsonPrintsTheTextStoredFromTheCommandLine) {
    EmulatorProcess emulator(dir_.path());
    const MappedComPort port(kComPort, emulator.linkPath());
    writeSettings(port.name());
    const WineFinished text = run({"text", "Новости \"дня\""});
    ASSERT_EQ(text.status, 0) << text.err;

    const WineFinished f = run({"show", "--json"});
    EXPECT_EQ(f.status, 0) << f.err;
    EXPECT_EQ(f.out.front(), '{') << f.out;
    EXPECT_NE(f.out.find(R"("text": "Новости \"дня\"")"), std::string::npos) << f.out;
    EXPECT_NE(f.out.find(R"("pi": "C201")"), std::string::npos) << f.out;
    EXPECT_EQ(f.out.find('\r'), std::string::npos) << "LF line ends, as on Linux";
}

// --- watch -------------------------------------------------------------------------------------

TEST_F(WineCtlTest, WatchSendsTheTitleAfterARenameAndARewriteAndStopsOnCtrlC) {
    EmulatorProcess emulator(dir_.path());
    const MappedComPort port(kComPort, emulator.linkPath());
    writeSettings(port.name());
    const std::string title = dir_.file("title.txt");
    writeFile(title, "First title\r\n");
    makeRussianLocale();
    WineProcess watch(dir_.path(), kCtl, {"watch", windowsPath(title)}, environment());

    const auto sentCount = [&](std::size_t count) {
        const auto until = std::chrono::steady_clock::now() + 20s;
        while (textsSent(emulator).size() < count && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(20ms);
        return textsSent(emulator);
    };
    ASSERT_EQ(sentCount(1), std::vector<std::string>({"\"First title\""})) << watch.err();

    // Replaced by a rename, as most playout systems write it.
    writeFile(title + ".new", "Renamed over\n");
    ASSERT_EQ(std::rename((title + ".new").c_str(), title.c_str()), 0);
    EXPECT_EQ(sentCount(2).back(), "\"Renamed over\"") << watch.err();

    // Rewritten in place.
    {
        const int fd = ::open(title.c_str(), O_WRONLY | O_TRUNC);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, "In place\n", 9), 9);
        ::close(fd);
    }
    EXPECT_EQ(sentCount(3).back(), "\"In place\"") << watch.err();

    // Deleted: reported once; created again: sent.
    ASSERT_EQ(::unlink(title.c_str()), 0);
    const auto until = std::chrono::steady_clock::now() + 20s;
    // Under the Russian locale the watch speaks Russian.
    while (watch.err().find("нет такого файла") == std::string::npos &&
           std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(20ms);
    EXPECT_NE(watch.err().find(windowsPath(title) + ": нет такого файла или папки; жду его"),
              std::string::npos)
        << watch.err();
    writeFile(title, "Back again\n");
    EXPECT_EQ(sentCount(4).back(), "\"Back again\"") << watch.err();

    // SIGINT to Wine's process is Ctrl+C for a console program: the watch ends as it does on
    // Linux.
    watch.signal(SIGINT);
    const WineFinished f = watch.finish(20s);
    EXPECT_EQ(f.status, 0) << f.err;
    EXPECT_EQ(f.out, "");
    EXPECT_EQ(textsSent(emulator).size(), 4u);
}

// What Windows playout software and Notepad write on a Russian PC: "ANSI" (windows-1251), UTF-16
// with its mark ("Unicode"), UTF-8 with its mark; the Windows watch reads each by the rule the
// Linux one uses, and refuses a file that is no title without sending or storing it.
struct WineTitleFileCase {
    const char* name;
    std::string content;
    bool taken;
    const char* said;  // refused: the cause on standard error
};

void PrintTo(const WineTitleFileCase& c, std::ostream* os) {
    *os << c.name;
}

std::string newsUtf16Le() {
    std::string bytes = "\xFF\xFE";
    for (const char16_t unit : std::u16string_view(u"Новости - Радио Маяк\r\nnext\r\n")) {
        bytes += static_cast<char>(unit & 0xFF);
        bytes += static_cast<char>(unit >> 8);
    }
    return bytes;
}

class WineCtlTitleFileTest : public WineCtlTest,
                             public testing::WithParamInterface<WineTitleFileCase> {};

TEST_P(WineCtlTitleFileTest, WatchReadsTheFilesEncodingAndRefusesWhatIsNoTitle) {
    const WineTitleFileCase& c = GetParam();
    EmulatorProcess emulator(dir_.path());
    const MappedComPort port(kComPort, emulator.linkPath());
    writeSettings(port.name());
    const std::string title = dir_.file("title.txt");
    writeFile(title, c.content);
    makeRussianLocale();
    WineProcess watch(dir_.path(), kCtl, {"watch", windowsPath(title)}, environment());
    if (c.taken) {
        ASSERT_TRUE(emulator.waitForLogLine("\"Novosti - Radio Maiak\"", 30s)) << watch.err();
        const auto until = std::chrono::steady_clock::now() + 20s;
        while (readFile(settingsPath()).find("\n4=\"Новости - Радио Маяк\"") == std::string::npos &&
               std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(20ms);
        EXPECT_NE(readFile(settingsPath()).find("\n4=\"Новости - Радио Маяк\""), std::string::npos)
            << readFile(settingsPath());
    } else {
        const std::string said =
            windowsPath(title) + ": " + c.said + "; ничего не отправлено, в эфире прежнее название";
        const auto until = std::chrono::steady_clock::now() + 30s;
        while (watch.err().find(said) == std::string::npos &&
               std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(20ms);
        EXPECT_NE(watch.err().find(said), std::string::npos) << watch.err();
        std::this_thread::sleep_for(500ms);
        EXPECT_EQ(textsSent(emulator), std::vector<std::string>{});
        EXPECT_NE(readFile(settingsPath()).find("\n4=\"Stored\""), std::string::npos)
            << readFile(settingsPath());
    }
    watch.signal(SIGINT);
    EXPECT_EQ(watch.finish(20s).status, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Files, WineCtlTitleFileTest,
    testing::Values(
        WineTitleFileCase{
            "Windows1251",
            "\xCD\xEE\xE2\xEE\xF1\xF2\xE8 - \xD0\xE0\xE4\xE8\xEE \xCC\xE0\xFF\xEA\r\n", true, ""},
        WineTitleFileCase{"Utf16LeWithMark", newsUtf16Le(), true, ""},
        WineTitleFileCase{"Utf8WithMark", "\xEF\xBB\xBFНовости - Радио Маяк\r\n", true, ""},
        WineTitleFileCase{"ControlCharacters", "\x01\x02\x03\x04\x05\x06", false, "не текст"},
        WineTitleFileCase{"SpacesOnly", "    \r\n", false, "одни пробелы"}),
    [](const auto& row) { return std::string(row.param.name); });

// Wine shows a Linux folder's mode as its access list: a folder every user may write (0777)
// lets Everyone add and delete any file, and the title in it is refused at the start.
TEST_F(WineCtlTest, WatchRefusesATitleInAFolderEveryUserMayWrite) {
    const std::string folder = dir_.file("shared");
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    ASSERT_EQ(::chmod(folder.c_str(), 0777), 0);
    writeFile(folder + "/title.txt", "Title\n");
    writeSettings("COM9");
    const WineFinished f = run({"watch", windowsPath(folder + "/title.txt")});
    EXPECT_EQ(f.status, 1) << f.err;
    EXPECT_NE(
        f.err.find("папка " + windowsPath(folder) + ": в неё может писать любой пользователь"),
        std::string::npos)
        << f.err;
}

}  // namespace
