// The settings file where another user or program has a hand in it: a link planted at the
// file or its lock, a lock that is never released, a FIFO or a folder where the file should
// be, another user's file saved by root, a umask that keeps files private. And a large file,
// whose parsed text is reused while it is unchanged.
//
// The library is called through its exported functions on a real file in a temporary folder.
// A call that may block runs in a child process with a bound, so that a hang fails the test.
// Another user is nobody (65534): root gives links and files away with lchown.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "bounded_run.h"
#include "rds_dll.h"
#include "scoped_env.h"
#include "temp_dir.h"

namespace {

using kem::test::readFile;
using kem::test::runBounded;
using kem::test::TempDir;
using kem::test::writeFile;

constexpr uid_t kNobody = 65534;
constexpr gid_t kNogroup = 65534;
const std::string kSettings = "[Strings]\n1=\"/dev/ttyUSB0\"\n\n[Numbers]\n8=3\n";

class SettingsOtherUsers : public testing::Test {
protected:
    void SetUp() override { ::chmod(dir_.path().c_str(), 0755); }

    static bool isRoot() { return ::geteuid() == 0; }

    TempDir dir_;
    std::string ini_ = dir_.file("rds_dll.ini");
    kem::test::ScopedEnv iniEnv_{"RDS_DLL_INI", ini_};
};

struct stat statusOf(const std::string& path) {
    struct stat info {};
    ::lstat(path.c_str(), &info);
    return info;
}

// A link that another user planted, at the settings file or at its lock: a save by root must
// not write through it. The link at the settings path points at a file only root may read;
// the one at the lock path at a file that does not exist yet.
enum class PlantedAt { SettingsFile, LockFile };

void PrintTo(PlantedAt at, std::ostream* out) {
    *out << (at == PlantedAt::SettingsFile ? "AtSettingsFile" : "AtLockFile");
}

class PlantedLink : public SettingsOtherUsers, public testing::WithParamInterface<PlantedAt> {};

TEST_P(PlantedLink, SaveRefusesAndWritesNothingThroughIt) {
    if (!isRoot())
        GTEST_SKIP() << "making another user's link needs root";
    const std::string victim = dir_.file("root-only");
    const std::string secret = "root's own file\n";
    writeFile(victim, secret);
    ::chmod(victim.c_str(), 0600);
    const std::string planted = dir_.file("planted");
    const bool atLock = GetParam() == PlantedAt::LockFile;
    if (atLock)
        writeFile(ini_, kSettings);
    const std::string link = atLock ? ini_ + ".lock" : ini_;
    ASSERT_EQ(::symlink((atLock ? planted : victim).c_str(), link.c_str()), 0);
    ASSERT_EQ(::lchown(link.c_str(), kNobody, kNogroup), 0);

    EXPECT_EQ(SaveStIniFile("CHANGED", 2), -1);
    EXPECT_EQ(SaveInIniFile(7, 8), -1);

    EXPECT_EQ(readFile(victim), secret);
    EXPECT_FALSE(std::filesystem::exists(planted)) << "a file was made where the link points";
    EXPECT_TRUE(S_ISLNK(statusOf(link).st_mode));
    if (atLock) {
        EXPECT_EQ(readFile(ini_), kSettings);
    }
}

INSTANTIATE_TEST_SUITE_P(Faults, PlantedLink,
                         testing::Values(PlantedAt::SettingsFile, PlantedAt::LockFile),
                         [](const auto& test) { return testing::PrintToString(test.param); });

// The user's own link is followed: the settings may live elsewhere on purpose.
TEST_F(SettingsOtherUsers, OwnLinkIsFollowedAndStaysALink) {
    const std::string real = dir_.file("real.ini");
    writeFile(real, kSettings);
    ASSERT_EQ(::symlink(real.c_str(), ini_.c_str()), 0);
    EXPECT_EQ(ReadDigIniFile(8), 3);
    ASSERT_EQ(SaveInIniFile(4, 8), 0);
    EXPECT_TRUE(S_ISLNK(statusOf(ini_).st_mode));
    EXPECT_NE(readFile(real).find("8=4"), std::string::npos);
}

// Another program holds the lock and never lets go: a save gives up after a few seconds,
// failing, and leaves the file as it was.
TEST_F(SettingsOtherUsers, LockHeldByAnotherProcessFailsTheSaveInBoundedTime) {
    writeFile(ini_, kSettings);
    const int holder = ::open((ini_ + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);

    const std::optional<int> saved = runBounded([] { return SaveStIniFile("CHANGED", 2) + 1; });
    ASSERT_TRUE(saved) << "the save still waited after 20 s";
    EXPECT_EQ(*saved, 0) << "the save must fail (-1)";
    EXPECT_EQ(readFile(ini_), kSettings);

    ::close(holder);
    EXPECT_EQ(SaveStIniFile("CHANGED", 2), 0) << "once the lock is free, saves work again";
    EXPECT_STREQ(ReadStIniFile(2), "CHANGED");
    EXPECT_STREQ(ReadStIniFile(1), "/dev/ttyUSB0");
}

// Something other than a regular file at the settings path reads as no settings at once, and
// every save of it fails; nothing blocks and nothing replaces it.
enum class NotAFile { Fifo, LinkToFifo, Folder };

void PrintTo(NotAFile kind, std::ostream* out) {
    switch (kind) {
        case NotAFile::Fifo:
            *out << "Fifo";
            return;
        case NotAFile::LinkToFifo:
            *out << "LinkToFifo";
            return;
        case NotAFile::Folder:
            *out << "Folder";
            return;
    }
}

class NotARegularFile : public SettingsOtherUsers, public testing::WithParamInterface<NotAFile> {};

TEST_P(NotARegularFile, ReadsAsUnreadableAtOnceAndSavesFail) {
    const std::string fifo = dir_.file("fifo");
    switch (GetParam()) {
        case NotAFile::Fifo:
            ASSERT_EQ(::mkfifo(ini_.c_str(), 0644), 0);
            break;
        case NotAFile::LinkToFifo:
            ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
            ASSERT_EQ(::symlink(fifo.c_str(), ini_.c_str()), 0);
            break;
        case NotAFile::Folder:
            ASSERT_EQ(::mkdir(ini_.c_str(), 0755), 0);
            break;
    }
    const mode_t type = statusOf(ini_).st_mode & S_IFMT;

    // Each mismatch sets a bit of the exit code.
    const std::optional<int> mismatches = runBounded([] {
        int bits = 0;
        bits |= RDSIniFile() == 0 ? 0 : 1;
        bits |= std::string(ReadStIniFile(1)).empty() ? 0 : 2;
        bits |= ReadDigIniFile(8) == 0 ? 0 : 4;
        bits |= OpenPortRDS() == 0 ? 0 : 8;
        bits |= SaveInIniFile(5, 8) == -1 ? 0 : 16;
        bits |= SaveStIniFile("x", 2) == -1 ? 0 : 32;
        return bits;
    });
    ASSERT_TRUE(mismatches) << "a read or save blocked for 20 s";
    EXPECT_EQ(*mismatches, 0);
    EXPECT_EQ(statusOf(ini_).st_mode & S_IFMT, type) << "replaced by a save";
}

INSTANTIATE_TEST_SUITE_P(Faults, NotARegularFile,
                         testing::Values(NotAFile::Fifo, NotAFile::LinkToFifo, NotAFile::Folder),
                         [](const auto& test) { return testing::PrintToString(test.param); });

// A new settings file gets the mode the user's umask asks for; a save of another user's file
// (by root) leaves its owner, group and mode as they were.
TEST_F(SettingsOtherUsers, NewFileHonoursTheUmask) {
    const mode_t old = ::umask(077);
    const int saved = SaveInIniFile(3, 8);
    ::umask(old);
    ASSERT_EQ(saved, 0);
    EXPECT_EQ(statusOf(ini_).st_mode & 07777, 0600u);
    EXPECT_EQ(statusOf(ini_ + ".lock").st_mode & 07777, 0600u);
}

TEST_F(SettingsOtherUsers, SaveByRootKeepsTheOwnerGroupAndModeOfAnotherUsersFile) {
    if (!isRoot())
        GTEST_SKIP() << "saving another user's file needs root";
    writeFile(ini_, kSettings);
    ASSERT_EQ(::chown(ini_.c_str(), kNobody, kNogroup), 0);
    ASSERT_EQ(::chmod(ini_.c_str(), 0640), 0);

    ASSERT_EQ(SaveInIniFile(9, 8), 0);
    const struct stat after = statusOf(ini_);
    EXPECT_EQ(after.st_uid, kNobody);
    EXPECT_EQ(after.st_gid, kNogroup);
    EXPECT_EQ(after.st_mode & 07777, 0640u);
    EXPECT_EQ(ReadDigIniFile(8), 9);
    EXPECT_STREQ(ReadStIniFile(1), "/dev/ttyUSB0");
}

// A file of many keys is parsed once: while it is unchanged, reads take the parsed text and
// need not even open the file. A change, in place or by a save, is read at once.
TEST_F(SettingsOtherUsers, ReadsReuseTheParsedFileUntilItChanges) {
    std::string text = kSettings + "[Many]\n";
    for (int key = 0; key < 20000; ++key)
        text += "k" + std::to_string(key) + "=" + std::to_string(key) + "\n";
    writeFile(ini_, text);
    // Written long ago: a file changed just now may change again within its time stamp's tick.
    const timespec past[2] = {{0, UTIME_OMIT}, {::time(nullptr) - 3600, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, ini_.c_str(), past, 0), 0);
    ASSERT_EQ(ReadDigIniFile(8), 3);
    // Also loads the code page's conversion tables, which are files too.
    ASSERT_STREQ(ReadStIniFile(1), "/dev/ttyUSB0");

    // No file can be opened: the reads must come from the parsed file.
    const std::optional<int> mismatches = runBounded([] {
        const rlimit none{0, 0};
        ::setrlimit(RLIMIT_NOFILE, &none);
        int bits = 0;
        bits |= ReadDigIniFile(8) == 3 ? 0 : 1;
        bits |= std::string(ReadStIniFile(1)) == "/dev/ttyUSB0" ? 0 : 2;
        bits |= RDSIniFile() != 0 ? 0 : 4;
        return bits;
    });
    ASSERT_TRUE(mismatches);
    EXPECT_EQ(*mismatches, 0) << "a read opened the unchanged file";

    // Changed in place, same size, by another program: read at once.
    text.replace(text.find("8=3"), 3, "8=6");
    {
        const int fd = ::open(ini_.c_str(), O_WRONLY | O_CLOEXEC);
        ASSERT_EQ(::pwrite(fd, text.data(), text.size(), 0), static_cast<ssize_t>(text.size()));
        ::close(fd);
    }
    EXPECT_EQ(ReadDigIniFile(8), 6);
    ASSERT_EQ(SaveInIniFile(7, 8), 0);
    EXPECT_EQ(ReadDigIniFile(8), 7);
    EXPECT_NE(readFile(ini_).find("k19999=19999"), std::string::npos);
}

}  // namespace
