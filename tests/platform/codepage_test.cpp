// The ANSI code page of a locale, and conversions to and from code pages.
#include "codepage.h"

#include <fcntl.h>
#include <locale.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "case_name.h"
#include "codepage_conversion_tests.h"

namespace kem::codepage {
namespace {

using kem::test::caseName;

// --- codePageFor -----------------------------------------------------------

struct CodePageCase {
    const char* language;
    const char* codeset;
    const char* expected;
};

std::ostream& operator<<(std::ostream& out, const CodePageCase& c) {
    return out << "language '" << c.language << "', codeset '" << c.codeset << "'";
}

class CodePageForTest : public ::testing::TestWithParam<CodePageCase> {};

TEST_P(CodePageForTest, TakesASingleByteCodesetElseTheLanguagesWindowsPage) {
    EXPECT_EQ(codePageFor(GetParam().language, GetParam().codeset), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Locales, CodePageForTest,
    ::testing::Values(
        // Single-byte code sets are taken as they are, whatever the language.
        CodePageCase{"ru", "CP1251", "CP1251"}, CodePageCase{"ru", "KOI8-R", "KOI8-R"},
        CodePageCase{"ru", "ISO-8859-5", "ISO-8859-5"}, CodePageCase{"uk", "KOI8-U", "KOI8-U"},
        CodePageCase{"de", "ISO-8859-15", "ISO-8859-15"},
        CodePageCase{"en", "ISO-8859-1", "ISO-8859-1"},
        // UTF-8: the language's Windows ANSI code page.
        CodePageCase{"ru", "UTF-8", "CP1251"}, CodePageCase{"uk", "UTF-8", "CP1251"},
        CodePageCase{"be", "UTF-8", "CP1251"}, CodePageCase{"bg", "UTF-8", "CP1251"},
        CodePageCase{"sr", "UTF-8", "CP1251"}, CodePageCase{"mk", "UTF-8", "CP1251"},
        CodePageCase{"pl", "UTF-8", "CP1250"}, CodePageCase{"cs", "UTF-8", "CP1250"},
        CodePageCase{"sk", "UTF-8", "CP1250"}, CodePageCase{"hu", "UTF-8", "CP1250"},
        CodePageCase{"sl", "UTF-8", "CP1250"}, CodePageCase{"hr", "UTF-8", "CP1250"},
        CodePageCase{"ro", "UTF-8", "CP1250"}, CodePageCase{"el", "UTF-8", "CP1253"},
        CodePageCase{"tr", "UTF-8", "CP1254"}, CodePageCase{"he", "UTF-8", "CP1255"},
        CodePageCase{"ar", "UTF-8", "CP1256"}, CodePageCase{"fa", "UTF-8", "CP1256"},
        CodePageCase{"lt", "UTF-8", "CP1257"}, CodePageCase{"lv", "UTF-8", "CP1257"},
        CodePageCase{"et", "UTF-8", "CP1257"}, CodePageCase{"vi", "UTF-8", "CP1258"},
        CodePageCase{"th", "UTF-8", "CP874"}, CodePageCase{"de", "UTF-8", "CP1252"},
        CodePageCase{"en", "UTF-8", "CP1252"}, CodePageCase{"fr", "utf8", "CP1252"},
        CodePageCase{"RU", "UTF-8", "CP1251"},
        // Other multi-byte sets are never used: a cut could split a character.
        CodePageCase{"ja", "EUC-JP", "CP1252"}, CodePageCase{"ja", "SHIFT_JIS", "CP1252"},
        CodePageCase{"zh", "GB18030", "CP1252"}, CodePageCase{"zh", "BIG5", "CP1252"},
        CodePageCase{"ko", "EUC-KR", "CP1252"}, CodePageCase{"ru", "UTF-16", "CP1251"},
        // Stateful EBCDIC sets: a shift-out byte turns the following bytes into pairs, though
        // each byte alone converts.
        CodePageCase{"ja", "CP1390", "CP1252"}, CodePageCase{"ru", "IBM1390", "CP1251"},
        CodePageCase{"ja", "IBM930", "CP1252"}, CodePageCase{"ja", "IBM1399", "CP1252"},
        CodePageCase{"ko", "IBM1364", "CP1252"},
        // Single-byte sets whose converter holds a letter back for a combining mark, and a
        // single-byte EBCDIC set: still one character a byte.
        CodePageCase{"vi", "CP1258", "CP1258"}, CodePageCase{"vi", "TCVN5712-1", "TCVN5712-1"},
        CodePageCase{"en", "IBM037", "IBM037"},
        // ASCII counts as no code page of its own; a locale that names no language (C, POSIX,
        // C.UTF-8) gets the program's own, Russian, code page.
        CodePageCase{"", "ANSI_X3.4-1968", "CP1251"}, CodePageCase{"c", "ANSI_X3.4-1968", "CP1251"},
        CodePageCase{"C", "UTF-8", "CP1251"}, CodePageCase{"posix", "ANSI_X3.4-1968", "CP1251"},
        CodePageCase{"ru", "ANSI_X3.4-1968", "CP1251"}, CodePageCase{"", "", "CP1251"},
        CodePageCase{"de", "ANSI_X3.4-1968", "CP1252"},
        CodePageCase{"pl", "NO-SUCH-CODESET", "CP1250"}));

// --- ansiCodePage ----------------------------------------------------------

// Runs `body` in a child process and returns what it returned. ansiCodePage()
// is fixed at its first call, so every environment needs a fresh process;
// this test program's own process never calls it.
std::string inChildProcess(const std::function<std::string()>& body) {
    int fds[2];
    if (pipe(fds) != 0)
        return "pipe failed";
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        std::string report;
        try {
            report = body();
        } catch (const std::exception& e) {
            report = std::string("exception: ") + e.what();
        }
        const ssize_t written = write(fds[1], report.data(), report.size());
        _exit(written == static_cast<ssize_t>(report.size()) ? 0 : 1);
    }
    close(fds[1]);
    std::string report;
    char buffer[256];
    for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;)
        report.append(buffer, static_cast<std::size_t>(n));
    close(fds[0]);
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0)
        report += " [child process failed]";
    return report;
}

using Environment = std::vector<std::pair<const char*, const char*>>;

void replaceEnvironment(const Environment& environment) {
    clearenv();
    for (const auto& [name, value] : environment)
        setenv(name, value, 1);
}

struct EnvironmentCase {
    const char* name;
    Environment environment;
    const char* expected;
};

std::ostream& operator<<(std::ostream& out, const EnvironmentCase& c) {
    out << c.name << ":";
    for (const auto& [name, value] : c.environment)
        out << " " << name << "=" << value;
    return out;
}

// Whether a process forked from this one can load the locale `name`: the view
// the ansiCodePage() children get. glibc remembers a failed lookup, and a
// locale archive that was missing at its first lookup, for the rest of a
// process, so the check is never made in this process itself.
bool childCanLoadLocale(const std::string& name) {
    return inChildProcess([&] {
               const locale_t locale =
                   newlocale(LC_ALL_MASK, name.c_str(), static_cast<locale_t>(nullptr));
               if (locale)
                   freelocale(locale);
               return std::string(locale ? "yes" : "no");
           }) == "yes";
}

class FileLock {
public:
    explicit FileLock(const char* path) : fd_(open(path, O_CREAT | O_RDWR | O_CLOEXEC, 0666)) {
        if (fd_ >= 0)
            flock(fd_, LOCK_EX);
    }
    ~FileLock() {
        if (fd_ >= 0)
            close(fd_);
    }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

private:
    int fd_;
};

// A new machine has only the C locales; the Russian ones are made once. They
// go to a folder of their own (--no-archive): a locale folder is found even by
// a process that found no locale archive when it started.
class AnsiCodePageTest : public ::testing::TestWithParam<EnvironmentCase> {
protected:
    static void SetUpTestSuite() {
        localeProblems_.clear();
        // ctest may run several of these tests at once: one makes the locales
        // while the others wait, then find them made.
        const FileLock lock("/tmp/kem_rds-localedef.lock");
        for (const char* charmap : {"UTF-8", "CP1251", "KOI8-R"}) {
            const std::string name = std::string("ru_RU.") + charmap;
            if (childCanLoadLocale(name))
                continue;
            const std::string command =
                "localedef --no-archive -i ru_RU -f " + std::string(charmap) + " " + name + " 2>&1";
            std::string output;
            if (FILE* pipe = popen(command.c_str(), "r")) {
                char buffer[256];
                while (fgets(buffer, sizeof buffer, pipe))
                    output += buffer;
                pclose(pipe);
            }
            if (!childCanLoadLocale(name))
                localeProblems_ +=
                    "cannot create locale " + name + " with `" + command + "`: " + output + "\n";
        }
    }

    static std::string localeProblems_;
};

std::string AnsiCodePageTest::localeProblems_;

TEST_P(AnsiCodePageTest, FollowsTheVariableThatDecidesLcCtype) {
    ASSERT_EQ(localeProblems_, "");
    const Environment& environment = GetParam().environment;
    const std::string codePage = inChildProcess([&] {
        replaceEnvironment(environment);
        return ansiCodePage();
    });
    EXPECT_EQ(codePage, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Environments, AnsiCodePageTest,
    ::testing::Values(
        EnvironmentCase{"NoLocaleVariables", {}, "CP1251"},
        EnvironmentCase{"CLocale", {{"LANG", "C"}}, "CP1251"},
        EnvironmentCase{"PosixLocale", {{"LANG", "POSIX"}}, "CP1251"},
        EnvironmentCase{"CUtf8", {{"LANG", "C.UTF-8"}}, "CP1251"},
        EnvironmentCase{"RussianUtf8", {{"LANG", "ru_RU.UTF-8"}}, "CP1251"},
        EnvironmentCase{"RussianCp1251", {{"LANG", "ru_RU.CP1251"}}, "CP1251"},
        EnvironmentCase{
            "LcAllBeforeLcCtypeAndLang",
            {{"LANG", "ru_RU.UTF-8"}, {"LC_CTYPE", "ru_RU.CP1251"}, {"LC_ALL", "ru_RU.KOI8-R"}},
            "KOI8-R"},
        EnvironmentCase{
            "LcCtypeBeforeLang", {{"LANG", "C"}, {"LC_CTYPE", "ru_RU.UTF-8"}}, "CP1251"},
        EnvironmentCase{"LcAllInC", {{"LANG", "ru_RU.KOI8-R"}, {"LC_ALL", "C"}}, "CP1251"},
        EnvironmentCase{
            "EmptyLcAllCountsAsUnset", {{"LANG", "ru_RU.UTF-8"}, {"LC_ALL", ""}}, "CP1251"},
        // ru_XX is installed nowhere: the Western fallback, as for any language the machine
        // can't serve.
        EnvironmentCase{"LocaleNotInstalled", {{"LANG", "ru_XX.UTF-8"}}, "CP1252"}),
    caseName<EnvironmentCase>);

TEST_F(AnsiCodePageTest, IsFixedAtTheFirstCallAndLeavesTheProcessLocaleAlone) {
    ASSERT_EQ(localeProblems_, "");
    const std::string report = inChildProcess([] {
        replaceEnvironment({{"LANG", "C"}});
        const std::string& first = ansiCodePage();
        replaceEnvironment({{"LANG", "ru_RU.KOI8-R"}});
        const std::string& second = ansiCodePage();
        return first + " " + second + " " + setlocale(LC_ALL, nullptr);
    });
    EXPECT_EQ(report, "CP1251 CP1251 C");
}

// --- conversions -----------------------------------------------------------

// The rows where glibc's conversions differ from Windows'; the shared ones are in
// codepage_conversion_tests.h.
// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Linux, Utf8ToCodePageTest,
    ::testing::Values(
        // A character the page lacks becomes its transliteration.
        ConversionCase{"EuroTransliterated", "5 €", "ISO-8859-5", "5 EUR"}),
    caseName<ConversionCase>);

INSTANTIATE_TEST_SUITE_P(
    Linux, CodePageToUtf8Test,
    ::testing::Values(
        // CP1258 holds a letter back until it knows whether a mark follows.
        ConversionCase{"Cp1258CombinesAMark", "e\xEC", "CP1258", "é"},
        ConversionCase{"Cp1258LastLetterComesOut", "Viet", "CP1258", "Viet"},
        ConversionCase{"Cp1258LetterBeforeAnUndefinedByte", "a\x81", "CP1258", "a\uFFFD"}),
    caseName<ConversionCase>);
// clang-format on

// Each call has its own converter: threads converting at once do not mix up
// each other's state.
TEST(CodePageConversionTest, ThreadsConvertAtTheSameTime) {
    struct Job {
        const char* codePage;
        const char* expected;  // after the round trip
    };
    constexpr Job kJobs[] = {{"CP1251", "Привет, € e "}, {"KOI8-R", "Привет, EUR e "}};
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&wrong, job = kJobs[t % 2]] {
            for (int i = 0; i < 300; ++i) {
                const std::string number = std::to_string(i);
                const std::string ansi = utf8ToCodePage("Привет, € é " + number, job.codePage);
                if (codePageToUtf8(ansi, job.codePage) != job.expected + number)
                    ++wrong;
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
}  // namespace kem::codepage

namespace {

using namespace std::string_literals;

// UTF-8 as the window's fields, the settings file and the RDS text take it: every byte of a
// sequence that RFC 3629 doesn't allow becomes one U+FFFD.
struct Utf8Case {
    std::string_view name;
    std::string bytes;
    std::u32string text;
    bool wellFormed;
};

void PrintTo(const Utf8Case& c, std::ostream* os) {
    *os << c.name;
}

std::string utf8CaseName(const testing::TestParamInfo<Utf8Case>& row) {
    return std::string(row.param.name);
}

class Utf8Test : public testing::TestWithParam<Utf8Case> {};

TEST_P(Utf8Test, DecodesAndTellsWellFormed) {
    const Utf8Case& c = GetParam();
    EXPECT_EQ(kem::codepage::utf8ToUnicode(c.bytes), c.text);
    EXPECT_EQ(kem::codepage::isUtf8(c.bytes), c.wellFormed);
    if (c.wellFormed) {
        EXPECT_EQ(kem::codepage::unicodeToUtf8(c.text), c.bytes);
    }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Texts, Utf8Test,
    testing::Values(
        Utf8Case{"EveryPlane", "A\xC3\xA9\xD0\x96\xE2\x82\xAC\xF0\x9F\x98\x80_",
                 U"A\u00e9\u0416\u20ac\U0001F600_", true},
        Utf8Case{"Cyrillic", "KEM \xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 \xE2\x82\xAC",
                 U"KEM \u041F\u0440\u0438\u0432\u0435\u0442 \u20AC", true},
        Utf8Case{"NulIsACharacter", "\0x"s, U"\0x"s, true},
        Utf8Case{"ByteNeverInUtf8", "a\xFF" "b", U"a\uFFFDb", false},
        Utf8Case{"StrayContinuation", "a\x80z", U"a\uFFFDz", false},
        Utf8Case{"CutShortAtTheEnd", "\xC3", U"\uFFFD", false},
        Utf8Case{"CutShortBeforeAscii", "\xD0z", U"\uFFFDz", false},
        Utf8Case{"OverlongTwoBytes", "\xC0\xAF", U"\uFFFD\uFFFD", false},
        Utf8Case{"OverlongThreeBytes", "\xE0\x80\xAF", U"\uFFFD\uFFFD\uFFFD", false},
        Utf8Case{"Surrogate", "\xED\xA0\x80", U"\uFFFD\uFFFD\uFFFD", false},
        Utf8Case{"AboveU10FFFF", "\xF4\x90\x80\x80", U"\uFFFD\uFFFD\uFFFD\uFFFD", false}),
    utf8CaseName);
// clang-format on

TEST(Utf8AndUnicode, CodePointsUtf8CannotCarryBecomeReplacementCharacters) {
    EXPECT_EQ(kem::codepage::unicodeToUtf8(U"\u00E9"), "\xC3\xA9");
    EXPECT_EQ(kem::codepage::unicodeToUtf8(std::u32string(1, char32_t{0xD800})), "\xEF\xBF\xBD");
    EXPECT_EQ(kem::codepage::unicodeToUtf8(std::u32string(1, char32_t{0x110000})), "\xEF\xBF\xBD");
}

// UTF-16 as a Windows program writes a title file: every unit that pairs with none, and a last
// byte of half a unit, becomes one U+FFFD.
struct Utf16Case {
    std::string_view name;
    std::string bytes;
    kem::codepage::ByteOrder order;
    std::u32string text;
};

void PrintTo(const Utf16Case& c, std::ostream* os) {
    *os << c.name;
}

class Utf16Test : public testing::TestWithParam<Utf16Case> {};

TEST_P(Utf16Test, Decodes) {
    EXPECT_EQ(kem::codepage::utf16ToUnicode(GetParam().bytes, GetParam().order), GetParam().text);
}

constexpr auto kLittle = kem::codepage::ByteOrder::LittleEndian;
constexpr auto kBig = kem::codepage::ByteOrder::BigEndian;

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Texts, Utf16Test,
    testing::Values(
        Utf16Case{"LittleEndianCyrillic", "\x1D\x04\x3E\x04 \0-\0"s, kLittle, U"\u041D\u043E -"},
        Utf16Case{"BigEndianCyrillic", "\x04\x1D\x04\x3E\0 \0-"s, kBig, U"\u041D\u043E -"},
        Utf16Case{"SurrogatePair", "\x3D\xD8\x00\xDE" "A\0"s, kLittle, U"\U0001F600A"},
        Utf16Case{"LoneHighSurrogate", "\x3D\xD8" "A\0"s, kLittle, U"\uFFFDA"},
        Utf16Case{"LoneLowSurrogate", "\xDE\x00\0A"s, kBig, U"\uFFFDA"},
        Utf16Case{"HighSurrogateAtTheEnd", "A\0\x3D\xD8"s, kLittle, U"A\uFFFD"},
        Utf16Case{"HalfAUnitAtTheEnd", "A\0B"s, kLittle, U"A\uFFFD"},
        Utf16Case{"Empty", "", kBig, U""}),
    [](const auto& row) { return std::string(row.param.name); });
// clang-format on

TEST(CodePageNames, SingleBytePagesAreToldFromUnicodeAndUnknownNames) {
    for (const char* name : {"CP1251", "windows-1251", "cp1251", "KOI8-R"})
        EXPECT_TRUE(kem::codepage::isSingleByteCodePage(name)) << name;
    for (const char* name : {"UTF-8", "UTF-16LE", "ASCII", "no-such-page", ""})
        EXPECT_FALSE(kem::codepage::isSingleByteCodePage(name)) << name;
}

}  // namespace
