// The settings file through the library's exported functions: a real file in a
// temporary folder, named by RDS_DLL_INI.
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ini_file.h"
#include "rds_dll.h"
#include "scoped_env.h"
#include "temp_dir.h"

namespace {

using kem::test::readFile;
using kem::test::TempDir;
using kem::test::writeFile;

// Saves texts and numbers under integer keys through the library, or puts a hand-made file in
// place of its own, then compares what the read calls return and what the file on disk holds. The
// fixture gives a test a fresh folder and points the library at a file in it through the
// environment. Forked children inherit that environment, so parent and child work on the same
// file. The folder conf/kem_rds doesn't exist at first: a test that writes the file itself has to
// make a save or create the folder beforehand. The quoting test works on strings alone.
class SettingsFileTest : public testing::Test {
protected:
    // The order of these members matters: ini_ is built from dir_, and iniEnv_ from ini_. C++
    // initializes them in this order and destroys them in reverse, so the environment guard ends
    // before the folder object does.
    TempDir dir_;
    std::string ini_ = dir_.file("conf/kem_rds/rds_dll.ini");
    kem::test::ScopedEnv iniEnv_{"RDS_DLL_INI", ini_};
};

// RDSIniFile() goes from zero to nonzero once a save has made the file. Reads of a missing file
// give an empty text and 0, and a text missing from an existing file reads as empty too.
TEST_F(SettingsFileTest, MissingFileReadsEmptyAndFirstSaveCreatesFileAndFolder) {
    EXPECT_EQ(RDSIniFile(), 0);
    EXPECT_STREQ(ReadStIniFile(1), "");
    EXPECT_EQ(ReadDigIniFile(8), 0);

    // The save calls take the value first and the key second: this stores -1 under key 8.
    EXPECT_EQ(SaveInIniFile(-1, 8), RDS_OK);
    EXPECT_NE(RDSIniFile(), 0);
    EXPECT_EQ(ReadDigIniFile(8), -1);
    EXPECT_STREQ(ReadStIniFile(2), "");
}

// PORT is saved first so that the empty result proves the null text replaced a value. On a fresh
// file an ignored save would read as empty too.
TEST_F(SettingsFileTest, NullTextSavesEmpty) {
    ASSERT_EQ(SaveStIniFile("PORT", 1), RDS_OK);
    ASSERT_EQ(SaveStIniFile(nullptr, 1), RDS_OK);
    EXPECT_STREQ(ReadStIniFile(1), "");
}

// Values that INI files commonly mangle.
TEST_F(SettingsFileTest, AwkwardStringsRoundTripExactly) {
    // These become keys 1 to 13. They hold what INI syntax gives a meaning to: outer spaces,
    // quotes, backslashes, comment signs, line breaks and a section header.
    const std::vector<std::string> values = {
        "",
        " ",
        "  leading and trailing  ",
        "key=value; not a comment # nor this",
        "\"quoted\"",
        "'single'",
        "back\\slash\\",
        "\\x41 is not an escape here",
        "tab\there",
        "line\nbreak\r\n",
        "[Section]",
        "*MEDVED*",
        std::string(200, 'x'),
    };
    // The whole set is saved before the first read, so a value that spilled out of its own line
    // would also show in the keys saved around it.
    for (std::size_t i = 0; i < values.size(); ++i) {
        const auto key = static_cast<int32_t>(i + 1);
        ASSERT_EQ(SaveStIniFile(values[i].c_str(), key), RDS_OK) << values[i];
    }
    for (std::size_t i = 0; i < values.size(); ++i)
        EXPECT_EQ(ReadStIniFile(static_cast<int32_t>(i + 1)), values[i]) << "key " << i + 1;
}

// In the C locale, which names no language, the ANSI code page is windows-1251, that of the
// program's own language: every byte it defines survives the trip to the UTF-8 file and back.
TEST_F(SettingsFileTest, EveryDefinedByteOfTheCodePageRoundTrips) {
    // Byte 0 is left out because it would end the C string. With 0x98 skipped, 254 bytes remain,
    // line breaks, quotes and control characters among them.
    std::string all;
    for (int byte = 1; byte < 256; ++byte) {
        if (byte == 0x98)
            continue;  // left undefined by windows-1251
        all += static_cast<char>(byte);
    }
    ASSERT_EQ(SaveStIniFile(all.c_str(), 4), RDS_OK);
    // Byte 0xE9 is й in windows-1251. It must come back as that one byte here, while the file
    // holds it as the two bytes D0 B9.
    EXPECT_EQ(std::string(ReadStIniFile(4)), all);
    // And the file is UTF-8 that a person can read.
    EXPECT_NE(readFile(ini_).find("\xD0\xB9"), std::string::npos) << "й as UTF-8";
}

TEST_F(SettingsFileTest, NumbersRoundTripAndAnyKeyWorks) {
    // Pairs of key and value, the reverse of the argument order in the save call. Zero, negative
    // and large keys are there because a key need not come from a fixed list. The smallest 32-bit
    // number is written as a subtraction because 2147483648 itself doesn't fit an int.
    const std::vector<std::pair<int32_t, int32_t>> cases = {
        {1, 0},   {8, -1}, {9, 1079},        {10, 224},
        {13, 5},  {17, 1}, {12, 2147483647}, {100, -2147483647 - 1},
        {-3, 42}, {0, 7},
    };
    for (const auto& [key, value] : cases)
        ASSERT_EQ(SaveInIniFile(value, key), RDS_OK);
    for (const auto& [key, value] : cases)
        EXPECT_EQ(ReadDigIniFile(key), value) << key;
}

TEST_F(SettingsFileTest, HandEditedFileReadsByTheDocumentedRules) {
    ASSERT_EQ(SaveInIniFile(0, 1), RDS_OK);  // creates the folder
    // The lower-case [strings] must be found as the text section, and the second [Numbers] must
    // continue the first, since key 8 stands only there. Line endings are mixed on purpose.
    writeFile(ini_,
              "; edited by hand\r\n"
              "[strings]\r\n"
              "1 = /dev/ttyUSB0  \r\n"
              "2=\"unterminated\r\n"
              "3=\xCE\x91\xCE\x92\r\n"  // UTF-8 Greek, not in windows-1251
              "4=caf\xE9\r\n"           // not UTF-8: taken as the code page's bytes
              "[Numbers]\n"
              "1=  12\n"
              "2=12 \n"
              "3=+7\n"
              "4=1e3\n"
              "5=99999999999\n"
              "6=\n"
              "7=-0\n"
              "garbage line without equals\n"
              "[Numbers]\n"
              "8=3\n"
              "8=4\n");
    EXPECT_NE(RDSIniFile(), 0);
    EXPECT_STREQ(ReadStIniFile(1), "/dev/ttyUSB0");
    EXPECT_STREQ(ReadStIniFile(2), "unterminated");
    // Two Greek letters take four bytes in the file but give two question marks, one for a
    // character and not one for a byte.
    EXPECT_STREQ(ReadStIniFile(3), "??");
    // E9 would start a three-byte UTF-8 sequence, but a line end follows it, so the value can't be
    // UTF-8.
    EXPECT_STREQ(ReadStIniFile(4), "caf\xE9");
    EXPECT_EQ(ReadDigIniFile(1), 12);
    EXPECT_EQ(ReadDigIniFile(2), 12) << "the INI value's own white space is not part of it";
    EXPECT_EQ(ReadDigIniFile(3), 7);
    // A number has to be the whole value: 1e3 gives 0, not the 1 it starts with.
    EXPECT_EQ(ReadDigIniFile(4), 0);
    EXPECT_EQ(ReadDigIniFile(5), 0) << "beyond 32 bits";
    EXPECT_EQ(ReadDigIniFile(6), 0);
    EXPECT_EQ(ReadDigIniFile(7), 0);
    EXPECT_EQ(ReadDigIniFile(8), 4) << "the last of repeated keys wins";
}

// A CRLF file converted twice ends its lines with CR CR LF: it reads as the original, and a
// save of one key leaves every other key reading as it did.
TEST_F(SettingsFileTest, LinesEndingInTwoCarriageReturnsReadAsTheyWereMeant) {
    ASSERT_EQ(SaveInIniFile(0, 1), RDS_OK);
    // The same key 1 stands in [Other] as a trap. If the header with its extra carriage return
    // weren't recognised, 1=b would count as a repeat of key 1 in [Strings], and the last repeat
    // wins.
    writeFile(ini_,
              "[Strings]\r\r\n1=/dev/ttyUSB0\r\r\n[Other]\r\r\n1=b\r\r\n[Numbers]\r\r\n8=3\r\r\n");
    EXPECT_STREQ(ReadStIniFile(1), "/dev/ttyUSB0");
    EXPECT_EQ(ReadDigIniFile(8), 3);
    // Key 13 isn't in the file yet, so this save adds a line. The save of key 1 further down
    // replaces an existing one, and the old line must not win over it.
    ASSERT_EQ(SaveInIniFile(5, 13), RDS_OK);
    EXPECT_STREQ(ReadStIniFile(1), "/dev/ttyUSB0");
    EXPECT_EQ(ReadDigIniFile(8), 3);
    ASSERT_EQ(SaveStIniFile("v", 1), RDS_OK);
    EXPECT_STREQ(ReadStIniFile(1), "v");
}

TEST_F(SettingsFileTest, BinaryGarbageReadsAsMissingAndIsReplacedOnSave) {
    ASSERT_EQ(SaveInIniFile(0, 1), RDS_OK);
    std::string garbage;
    // The bytes are the same on each run. Since 7919 is odd, the low byte passes through all 256
    // values before it repeats: 00, EF, DE and so on, zero bytes and line breaks included.
    for (int i = 0; i < 5000; ++i)
        garbage += static_cast<char>((i * 7919) & 0xFF);
    writeFile(ini_, garbage);
    // The file counts as present even though no setting can be read from it.
    EXPECT_NE(RDSIniFile(), 0);
    EXPECT_EQ(ReadDigIniFile(1), 0);
    ASSERT_EQ(SaveInIniFile(5, 13), RDS_OK);
    EXPECT_EQ(ReadDigIniFile(13), 5);
}

TEST_F(SettingsFileTest, SaveKeepsWhatItDoesNotKnow) {
    ASSERT_EQ(SaveInIniFile(0, 1), RDS_OK);
    // There is no [Numbers] section here, so saving number 15 has to add one. Text 1 is replaced,
    // text 3 is new, and text 99 is a key this test doesn't save.
    writeFile(ini_,
              "; station notes\n"
              "[Serial]\n"
              "Baud=19200\n"
              "\n"
              "[Strings]\n"
              "1=\"/dev/ttyS0\"\n"
              "99=\"future\"\n"
              "\n"
              "[Other]\n"
              "x=y\n");
    ASSERT_EQ(SaveStIniFile("/dev/ttyUSB1", 1), RDS_OK);
    ASSERT_EQ(SaveStIniFile("CHR", 3), RDS_OK);
    ASSERT_EQ(SaveInIniFile(1, 15), RDS_OK);
    const std::string text = readFile(ini_);
    // [Other] and x=y are looked for as one string, so nothing may be inserted between that header
    // and its key.
    for (const char* kept : {"; station notes", "Baud=19200", "99=\"future\"", "[Other]\nx=y"})
        EXPECT_NE(text.find(kept), std::string::npos) << kept;
    EXPECT_STREQ(ReadStIniFile(1), "/dev/ttyUSB1");
    EXPECT_STREQ(ReadStIniFile(3), "CHR");
    EXPECT_STREQ(ReadStIniFile(99), "future");
    EXPECT_EQ(ReadDigIniFile(15), 1);
}

TEST_F(SettingsFileTest, UnwritableFolderFailsTheSaveAndKeepsTheOldFile) {
    if (geteuid() == 0) {
        // root ignores permission bits; a file-size limit makes the write fail instead.
        ASSERT_EQ(SaveStIniFile("old", 2), RDS_OK);
        const std::string before = readFile(ini_);
        // The limit is set in a child process so that the test process can go on writing files of
        // normal size.
        const pid_t child = fork();
        if (child == 0) {
            // By default SIGXFSZ ends the process. Ignored, it lets the write beyond 16 bytes
            // return an error that the library can report.
            signal(SIGXFSZ, SIG_IGN);
            rlimit limit{16, 16};
            setrlimit(RLIMIT_FSIZE, &limit);
            // The exit code is turned round: 0 means that the save failed, as wanted. _exit()
            // leaves at once, without running the rest of the test in the child.
            _exit(SaveStIniFile(std::string(100, 'n').c_str(), 2) == 0 ? 1 : 0);
        }
        int status = 0;
        waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the save must fail";
        EXPECT_EQ(readFile(ini_), before);
        EXPECT_STREQ(ReadStIniFile(2), "old");
        return;
    }
    ASSERT_EQ(SaveStIniFile("old", 2), RDS_OK);
    const std::string folder = dir_.file("conf/kem_rds");
    // The file's own mode stays as it was; only its folder refuses new entries. The save must
    // therefore fail because it can't create a file beside the old one.
    chmod(folder.c_str(), 0500);
    EXPECT_EQ(SaveStIniFile("new", 2), RDS_ERR_SAVE);
    chmod(folder.c_str(), 0700);
    EXPECT_STREQ(ReadStIniFile(2), "old");
}

// A save loop killed at random moments leaves the old or the new file, never a broken one.
TEST_F(SettingsFileTest, SaveLoopKilledWithSigkillLeavesAWholeFile) {
    const std::string big(3000, 'v');
    ASSERT_EQ(SaveStIniFile(big.c_str(), 4), RDS_OK);
    // The first child may be killed before it has saved a number, so the [Numbers] section looked
    // for after each kill is put there beforehand.
    ASSERT_EQ(SaveInIniFile(0, 1), RDS_OK);
    for (int round = 0; round < 20; ++round) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // This loop has no end: the child leaves it only by being killed. The number saved
            // cycles through keys 1 to 17, while the long text is written again under key 4.
            for (int i = 0;; ++i) {
                SaveInIniFile(i, 1 + i % 17);
                SaveStIniFile(big.c_str(), 4);
            }
        }
        // The delay varies by round but not from run to run: 2000 microseconds in round 0, 5571 in
        // round 1, 3426 in round 6, and below 22000 throughout.
        usleep(static_cast<useconds_t>(2000 + (round * 3571) % 20000));
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
        ASSERT_EQ(ReadStIniFile(4), big) << "round " << round;
        const std::string text = readFile(ini_);
        ASSERT_TRUE(text.ends_with("\n")) << "round " << round;
        ASSERT_NE(text.find("[Numbers]"), std::string::npos);
    }
    // A save cleans up what the killed ones left behind.
    ASSERT_EQ(SaveInIniFile(1, 1), RDS_OK);
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir_.file("conf/kem_rds")))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"rds_dll.ini", "rds_dll.ini.lock"}));
}

// Leftovers planted beside the file: a save removes the user's own regular files named as its
// temporaries, and nothing else; a link of that name is neither followed nor removed.
TEST_F(SettingsFileTest, SaveRemovesOnlyTheUsersOwnLeftTemporaries) {
    ASSERT_EQ(SaveInIniFile(0, 1), RDS_OK);
    const std::string folder = dir_.file("conf/kem_rds");
    const std::string outside = dir_.file("elsewhere.txt");
    writeFile(outside, "someone's data\n");
    // This is the one leftover to be removed. The link, the directory and the other user's file
    // below also have six-character suffixes, so it is their type or owner, not their name, that
    // must save them.
    writeFile(ini_ + ".saving-Ab12Cd", "half a file");
    writeFile(ini_ + ".saving-toolong1", "not ours: seven characters");
    writeFile(folder + "/other.ini.saving-Ab12Cd", "another file's");
    std::filesystem::create_symlink(outside, ini_ + ".saving-Link00");
    std::filesystem::create_directory(ini_ + ".saving-Dir000");
    const bool root = geteuid() == 0;
    if (root) {
        // Giving a file to another user takes root's rights, so this leftover is planted and
        // expected only then.
        writeFile(ini_ + ".saving-Nobody", "another user's");
        ASSERT_EQ(chown((ini_ + ".saving-Nobody").c_str(), 65534, 65534), 0);
    }

    ASSERT_EQ(SaveInIniFile(1, 1), RDS_OK);
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    std::vector<std::string> expected = {
        "other.ini.saving-Ab12Cd",   "rds_dll.ini",
        "rds_dll.ini.lock",          "rds_dll.ini.saving-Dir000",
        "rds_dll.ini.saving-Link00", "rds_dll.ini.saving-toolong1"};
    if (root)
        expected.push_back("rds_dll.ini.saving-Nobody");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names, expected);
    EXPECT_EQ(readFile(outside), "someone's data\n") << "the link's target is untouched";
    EXPECT_EQ(ReadDigIniFile(1), 1);
}

// Two processes saving different keys at the same moment: both sets land.
TEST_F(SettingsFileTest, ConcurrentSavesFromTwoProcessesAllLand) {
    ASSERT_EQ(SaveInIniFile(0, 0), RDS_OK);
    constexpr int kKeys = 60;
    std::vector<pid_t> children;
    for (int writer = 0; writer < 2; ++writer) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Writer 0 saves 0 to 59 under keys 100 to 159, writer 1 saves 1000 to 1059 under keys
            // 160 to 219. The keys don't overlap, so a wrong value means that one process wrote
            // back an old copy of the file over the other's save.
            for (int k = 0; k < kKeys; ++k)
                SaveInIniFile(writer * 1000 + k, 100 + writer * kKeys + k);
            _exit(0);
        }
        children.push_back(child);
    }
    for (const pid_t child : children)
        waitpid(child, nullptr, 0);
    for (int writer = 0; writer < 2; ++writer)
        for (int k = 0; k < kKeys; ++k)
            EXPECT_EQ(ReadDigIniFile(100 + writer * kKeys + k), writer * 1000 + k);
}

TEST(IniValueQuoting, QuotedValuesUnquoteToThemselves) {
    for (const std::string text : {"", "a", " a ", "\"", "\\", "\\\"", "\x01\x7F", "=;#[]"}) {
        EXPECT_EQ(kem::text::unquoteValue(kem::text::quoteValue(text)), text);
    }
    EXPECT_EQ(kem::text::unquoteValue("\"abc\" ; trailing comment"), "abc");
    EXPECT_EQ(kem::text::unquoteValue("plain text"), "plain text");
    // A backslash escape without valid hex digits is kept as it stands instead of being dropped or
    // failing the whole value.
    EXPECT_EQ(kem::text::unquoteValue("\"bad \\xZ1\""), "bad \\xZ1");
}

}  // namespace

namespace {

// RDSProtocol() names what the settings choose, as written there, and the byte protocol when
// they choose nothing.
TEST_F(SettingsFileTest, ProtocolNamesTheEncoderSectionsChoice) {
    struct Case {
        const char* name;
        const char* file;  // nullptr: no settings file
        const char* expected;
    };
    const Case cases[] = {
        {"no file", nullptr, "KEM"},
        {"no [Encoder] section", "[Strings]\n1=\"/dev/ttyS0\"\n", "KEM"},
        {"empty key", "[Encoder]\nProtocol=\n", "KEM"},
        {"UECP", "[Encoder]\nProtocol=UECP\n", "UECP"},
        {"a value the library can't use, as it stands", "[Encoder]\nProtocol=ASCII\n", "ASCII"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A case must not see the file of the one before it. Removing a file that isn't there is
        // no error, which the first case relies on.
        std::filesystem::remove(ini_);
        if (c.file) {
            // No save runs in this test, so the folder has to be made here.
            std::filesystem::create_directories(std::filesystem::path(ini_).parent_path());
            writeFile(ini_, c.file);
        }
        EXPECT_STREQ(RDSProtocol(), c.expected);
    }
}

}  // namespace
