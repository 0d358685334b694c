// Watching a title file: the ways a playout system changes it (a rename over it, a rewrite in
// place, delete and create again), bursts taken once, and files that are missing, unreadable or
// no file at all.
#include "title_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "messages.h"
#include "temp_dir.h"

namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;
using kem::ctl::readTitleFile;
using kem::test::readFile;
using kem::test::TempDir;
using kem::test::writeFile;

// The title files' encoding found, as without --encoding under a Russian locale.
const kem::encoder::TextReading kFound{std::nullopt, "CP1251"};

// Generous, so that a slow machine doesn't split a burst; the waits below are bounded.
const kem::ctl::WatchTiming kTiming{500ms, 3000ms, 100ms};
constexpr auto kWait = 10s;

class TitleWatchTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(::pipe(stop_), 0); }
    void TearDown() override {
        stopWatching();
        ::close(stop_[0]);
        ::close(stop_[1]);
    }

    void startWatching(const std::string& path) {
        kem::ctl::WatchActions actions;
        actions.send = [this](const std::string& line) {
            note(sent_, line);
            return true;
        };
        actions.report = [this](const kem::ctl::WatchReport& report) {
            note(reports_, kem::ctl::watchReportText(kem::encoder::Language::English, report));
        };
        watcher_ = std::thread([this, path, actions] {
            kem::ctl::watchTitleFile(path, kFound, stop_[0], actions, kTiming);
        });
    }
    void stopWatching() {
        if (!watcher_.joinable())
            return;
        const char byte = 1;
        ASSERT_EQ(::write(stop_[1], &byte, 1), 1);
        watcher_.join();
    }

    // Waits until `count` titles were sent; returns them all.
    std::vector<std::string> waitForSent(std::size_t count) {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, kWait, [&] { return sent_.size() >= count; });
        return sent_;
    }
    std::vector<std::string> waitForReports(std::size_t count) {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, kWait, [&] { return reports_.size() >= count; });
        return reports_;
    }
    // What was sent once the watch has had a burst's time and more to act on a change.
    std::vector<std::string> sentAfterQuiet() {
        std::this_thread::sleep_for(kTiming.quiet * 3);
        std::lock_guard lock(mutex_);
        return sent_;
    }

    void replaceAtomically(const std::string& content) {
        writeFile(dir_.file("title.tmp"), content);
        ASSERT_EQ(std::rename(dir_.file("title.tmp").c_str(), path().c_str()), 0);
    }
    void rewriteInPlace(const std::string& first, const std::string& second) {
        const int fd = ::open(path().c_str(), O_WRONLY | O_TRUNC);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, first.data(), first.size()), static_cast<ssize_t>(first.size()));
        ASSERT_EQ(::write(fd, second.data(), second.size()), static_cast<ssize_t>(second.size()));
        ::close(fd);
    }

    [[nodiscard]] std::string path() const { return dir_.file("title.txt"); }

    TempDir dir_;

private:
    void note(std::vector<std::string>& list, const std::string& text) {
        {
            std::lock_guard lock(mutex_);
            list.push_back(text);
        }
        changed_.notify_all();
    }

    int stop_[2] = {-1, -1};
    std::thread watcher_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> sent_;
    std::vector<std::string> reports_;
};

TEST_F(TitleWatchTest, TakesTheTitleAtTheStartAndAfterEachWayOfChangingTheFile) {
    writeFile(path(), "First\nsecond line\n");
    startWatching(path());
    EXPECT_EQ(waitForSent(1), std::vector<std::string>({"First"}));

    replaceAtomically("Renamed over\r\n");
    EXPECT_EQ(waitForSent(2).back(), "Renamed over");

    rewriteInPlace("Rewritten ", "in place");
    EXPECT_EQ(waitForSent(3).back(), "Rewritten in place");

    ASSERT_EQ(::unlink(path().c_str()), 0);
    const auto reports = waitForReports(1);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].find("No such file"), std::string::npos) << reports[0];
    writeFile(path(), "Created again");
    EXPECT_EQ(waitForSent(4).back(), "Created again");
    EXPECT_EQ(waitForReports(2).back(), path() + ": readable again");
}

// A file caught half-written, or a binary one put at the title's path, leaves the title on air.
TEST_F(TitleWatchTest, FirstLineThatIsNoTitleIsReportedEachTimeAndNotSent) {
    writeFile(path(), "First\n");
    startWatching(path());
    EXPECT_EQ(waitForSent(1), std::vector<std::string>({"First"}));

    replaceAtomically("\x01\x02\x03\x04 junk");
    EXPECT_EQ(waitForReports(1).back(),
              path() + ": not text; nothing sent, the title on air stays");
    replaceAtomically("   \r\n");
    EXPECT_EQ(waitForReports(2).back(),
              path() + ": only spaces; nothing sent, the title on air stays");
    replaceAtomically("Second\n");
    EXPECT_EQ(waitForSent(2).back(), "Second");
    EXPECT_EQ(waitForSent(2).size(), 2u);
}

TEST_F(TitleWatchTest, BurstOfChangesIsTakenOnceWithItsLastTitle) {
    writeFile(path(), "Start");
    startWatching(path());
    ASSERT_EQ(waitForSent(1).size(), 1u);

    for (int i = 1; i <= 20; ++i)
        replaceAtomically("Title " + std::to_string(i));
    EXPECT_EQ(sentAfterQuiet(), std::vector<std::string>({"Start", "Title 20"}));
}

TEST_F(TitleWatchTest, OtherFilesOfTheFolderAreNotTaken) {
    writeFile(path(), "Start");
    startWatching(path());
    ASSERT_EQ(waitForSent(1).size(), 1u);

    writeFile(dir_.file("other.txt"), "Other");
    writeFile(dir_.file("title.txt~"), "Backup");
    EXPECT_EQ(sentAfterQuiet(), std::vector<std::string>({"Start"}));
}

TEST_F(TitleWatchTest, MissingFileIsReportedOnceAndTakenWhenItComes) {
    startWatching(path());
    const auto reports = waitForReports(1);
    ASSERT_EQ(reports.size(), 1u);
    // An unrelated change in the folder reads the file again, but the same problem isn't
    // reported twice.
    writeFile(dir_.file("other.txt"), "x");
    std::this_thread::sleep_for(kTiming.quiet * 3);
    EXPECT_EQ(waitForReports(1).size(), 1u);

    writeFile(path(), "Arrived");
    EXPECT_EQ(waitForSent(1), std::vector<std::string>({"Arrived"}));
}

TEST_F(TitleWatchTest, FolderThatComesLaterIsWatchedOnceItExists) {
    const std::string folder = dir_.file("playout");
    const std::string title = folder + "/title.txt";
    startWatching(title);
    const auto reports = waitForReports(1);
    ASSERT_FALSE(reports.empty());
    EXPECT_NE(reports[0].find("cannot watch the folder"), std::string::npos) << reports[0];

    std::filesystem::create_directory(folder);
    writeFile(title, "In a new folder");
    EXPECT_EQ(waitForSent(1), std::vector<std::string>({"In a new folder"}));
}

TEST_F(TitleWatchTest, StopsWhenAskedWhileTheFileIsMissing) {
    startWatching(path());
    ASSERT_EQ(waitForReports(1).size(), 1u);
    stopWatching();  // returns: the join in TearDown would hang otherwise
    EXPECT_TRUE(waitForSent(0).empty());
}

struct ReadCase {
    const char* name;
    std::string content;
    const char* firstLine;
    kem::encoder::IncomingOutcome outcome = kem::encoder::IncomingOutcome::Taken;
};

void PrintTo(const ReadCase& c, std::ostream* os) {
    *os << c.name;
}

class TitleReadTest : public testing::TestWithParam<ReadCase> {};

TEST_P(TitleReadTest, TakesTheFirstLine) {
    TempDir dir;
    writeFile(dir.file("t"), GetParam().content);
    const auto read = readTitleFile(dir.file("t"), kFound);
    ASSERT_TRUE(read.title) << read.error;
    EXPECT_EQ(read.title->utf8, GetParam().firstLine);
    EXPECT_EQ(read.title->outcome, GetParam().outcome);
}

// A UTF-16 title as Notepad saves it ("Unicode"): the mark, then two bytes a character.
std::string utf16Le(std::u16string_view text) {
    std::string bytes = "\xFF\xFE";
    for (const char16_t unit : text) {
        bytes += static_cast<char>(unit & 0xFF);
        bytes += static_cast<char>(unit >> 8);
    }
    return bytes;
}

const ReadCase kReadCases[] = {
    {"OneLineWithoutEnd", "Artist - Title", "Artist - Title"},
    {"LineFeed", "Artist - Title\nnext", "Artist - Title"},
    {"CarriageReturnLineFeed", "Artist - Title\r\nnext", "Artist - Title"},
    {"Empty", "", "", kem::encoder::IncomingOutcome::Empty},
    {"EmptyFirstLine", "\nsecond", "", kem::encoder::IncomingOutcome::Empty},
    {"Utf8", "Новости\n", "Новости"},
    {"Utf8WithMark", "\xEF\xBB\xBFНовости\r\n", "Новости"},
    {"CodePage", "\xCD\xEE\xE2\xEE\xF1\xF2\xE8 - \xD0\xE0\xE4\xE8\xEE\r\n", "Новости - Радио"},
    {"Utf16LeWithMark", utf16Le(u"Новости - Радио\r\nnext"), "Новости - Радио"},
    {"SpacesOnly", "    \n", "", kem::encoder::IncomingOutcome::Blank},
    {"Binary",
     "\x7F"
     "ELF\x02\x01\x01\0\0\0"s,
     "", kem::encoder::IncomingOutcome::NotText},
};

INSTANTIATE_TEST_SUITE_P(Contents, TitleReadTest, testing::ValuesIn(kReadCases),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(TitleRead, NamesWhatIsWrongWithAFileThatIsNoTitle) {
    TempDir dir;
    EXPECT_NE(readTitleFile(dir.file("missing"), kFound).error.find("No such file"),
              std::string::npos);
    ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0600), 0);
    // A FIFO with no writer would block a plain open for ever.
    EXPECT_EQ(readTitleFile(dir.file("fifo"), kFound).error, "not a regular file");
    EXPECT_EQ(readTitleFile(dir.path(), kFound).error, "not a regular file");
}

// What another user may put at the title's path: a link to one of the user's files (whose
// first line would go to air and into the settings), another name of such a file, or a file of
// their own in a shared folder. The user's own links and files are read.
constexpr uid_t kNobody = 65534;

struct PlantCase {
    const char* name;
    mode_t folderMode;  // of the folder the title lies in
    // Makes `title`; `secret` is the user's own file, elsewhere.
    void (*plant)(const std::string& title, const std::string& secret);
    bool needsRoot;       // it makes a file or link of another user
    const char* refusal;  // part of the error; empty: the title is read
};

void PrintTo(const PlantCase& c, std::ostream* os) {
    *os << c.name;
}

class TitlePlanted : public testing::TestWithParam<PlantCase> {};

TEST_P(TitlePlanted, OnlyWhatTheUserTrustsIsRead) {
    const PlantCase& c = GetParam();
    if (c.needsRoot && ::geteuid() != 0)
        GTEST_SKIP() << "making another user's file or link needs root";
    TempDir dir;
    const std::string secret = dir.file("secret");
    writeFile(secret, "the user's secret\n");
    ::chmod(secret.c_str(), 0600);
    const std::string folder = dir.file("playout");
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    const std::string title = folder + "/title.txt";
    c.plant(title, secret);
    ASSERT_EQ(::chmod(folder.c_str(), c.folderMode), 0);

    const auto read = readTitleFile(title, kFound);
    if (*c.refusal == '\0') {
        ASSERT_TRUE(read.title) << read.error;
        EXPECT_FALSE(read.title->utf8.empty());
    } else {
        EXPECT_FALSE(read.title) << "read: " << read.title->utf8;
        EXPECT_NE(read.error.find(c.refusal), std::string::npos) << read.error;
    }
}

const PlantCase kPlantCases[] = {
    {"OwnLink", 0700,
     [](auto& title, auto& secret) { ASSERT_EQ(::symlink(secret.c_str(), title.c_str()), 0); },
     false, ""},
    {"AnotherUsersLink", 0700,
     [](auto& title, auto& secret) {
         ASSERT_EQ(::symlink(secret.c_str(), title.c_str()), 0);
         ASSERT_EQ(::lchown(title.c_str(), kNobody, kNobody), 0);
     },
     true, "a link that belongs to another user"},
    {"AnotherUsersLinkInAStickyFolder", 01777,
     [](auto& title, auto& secret) {
         ASSERT_EQ(::symlink(secret.c_str(), title.c_str()), 0);
         ASSERT_EQ(::lchown(title.c_str(), kNobody, kNobody), 0);
     },
     true, "a link that belongs to another user"},
    {"FolderEveryUserMayWrite", 0777, [](auto& title, auto&) { writeFile(title, "Title\n"); },
     false, "may be written by every user and has no sticky bit"},
    {"OwnFileInAStickyFolder", 01777, [](auto& title, auto&) { writeFile(title, "Title\n"); },
     false, ""},
    {"AnotherUsersFileInAStickyFolder", 01777,
     [](auto& title, auto&) {
         writeFile(title, "Title\n");
         ASSERT_EQ(::chown(title.c_str(), kNobody, kNobody), 0);
     },
     true, "belongs to another user"},
    {"HardLinkInASharedFolder", 01777,
     [](auto& title, auto& secret) { ASSERT_EQ(::link(secret.c_str(), title.c_str()), 0); }, false,
     "hard links"},
    {"HardLinkInAGroupFolder", 02770,
     [](auto& title, auto& secret) { ASSERT_EQ(::link(secret.c_str(), title.c_str()), 0); }, false,
     "hard links"},
    {"HardLinkInAPrivateFolder", 0700,
     [](auto& title, auto& secret) { ASSERT_EQ(::link(secret.c_str(), title.c_str()), 0); }, false,
     ""},
};

INSTANTIATE_TEST_SUITE_P(Titles, TitlePlanted, testing::ValuesIn(kPlantCases),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(TitleFolder, AFolderEveryUserMayWriteWithoutAStickyBitIsNamed) {
    TempDir dir;
    const std::string folder = dir.file("playout");
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    for (const mode_t mode : {0700, 0770, 01777, 0755}) {
        ASSERT_EQ(::chmod(folder.c_str(), mode), 0);
        EXPECT_EQ(kem::ctl::titleFolderProblem(folder + "/title.txt"), "") << std::oct << mode;
    }
    ASSERT_EQ(::chmod(folder.c_str(), 0777), 0);
    EXPECT_NE(kem::ctl::titleFolderProblem(folder + "/title.txt").find(folder), std::string::npos);
}

TEST(TitleRead, ReadsNoMoreThanItsLimitOfALongFile) {
    TempDir dir;
    writeFile(dir.file("t"), std::string(3 * kem::ctl::kMaxTitleFileBytes, 'x'));
    const auto read = readTitleFile(dir.file("t"), kFound);
    ASSERT_TRUE(read.title);
    EXPECT_EQ(read.title->utf8.size(), kem::ctl::kMaxTitleFileBytes);
}

}  // namespace
