// The settings file when the program saving it is killed, runs twice at once, or can't write.
// The program is kem-save-driver: the real window over the real library, pressing "Записать"
// in a loop in a process of its own.
//
// Each press saves about twenty keys, each key one atomic replacement of the whole file. So a
// file taken at any moment is whole, and each of its keys holds the value of one configuration
// or the other: line for line it is configuration A's file or B's.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <QLineEdit>

#include "completing_combo_box.h"
#include "driver_process.h"
#include "mask_edit.h"
#include "rds_dll.h"
#include "window_fixture.h"

namespace {

using kem::test::DriverProcess;
using kem::test::DriverRun;
using kem::test::readFile;
using namespace std::chrono_literals;

const std::string kPortOpenErrorBox = "box message Ошибка открытия порта";
const std::string kSettingsWriteErrorBox = "box error Ошибка записи файла настроек";

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    return lines;
}

// `text` is configuration A's file or B's, each line from either: no line cut, lost, added or
// mixed, no section twice.
testing::AssertionResult isKeyByKeyMix(const std::string& text, const std::string& a,
                                       const std::string& b) {
    if (text.empty() || text.back() != '\n')
        return testing::AssertionFailure() << "the file ends inside a line:\n" << text;
    const std::vector<std::string> lines = linesOf(text), linesA = linesOf(a), linesB = linesOf(b);
    if (lines.size() != linesA.size())
        return testing::AssertionFailure()
               << lines.size() << " lines instead of " << linesA.size() << ":\n"
               << text;
    std::set<std::string> sections;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i] != linesA[i] && lines[i] != linesB[i])
            return testing::AssertionFailure()
                   << "line " << i + 1 << " '" << lines[i] << "' is neither A's '" << linesA[i]
                   << "' nor B's '" << linesB[i] << "'";
        if (lines[i].starts_with('[') && !sections.insert(lines[i]).second)
            return testing::AssertionFailure() << "section " << lines[i] << " twice";
    }
    return testing::AssertionSuccess();
}

bool exitedNormally(const std::optional<int>& status) {
    return status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0;
}

class SettingsFileFaults : public kem::test::WindowFixture {
protected:
    void SetUp() override {
        WindowFixture::SetUp();
        useSettingsFile(ini());
        std::filesystem::create_directories(folder());
        // The two configurations' files, as the program saves them: A into a new file, then B
        // over A, so that both have the same lines in the same order.
        runToEnd('A', 1);
        fileA_ = readFile(ini());
        runToEnd('B', 1);
        fileB_ = readFile(ini());
        ASSERT_FALSE(HasFailure());
        ASSERT_NE(fileA_, fileB_);
        ASSERT_EQ(linesOf(fileA_).size(), linesOf(fileB_).size());
        kem::test::writeFile(ini(), fileA_);
    }

    [[nodiscard]] std::string folder() const { return dir_.file("conf"); }
    [[nodiscard]] std::string ini() const { return folder() + "/rds_dll.ini"; }

    DriverRun run(char first, long rounds) {
        const std::string name = "driver" + std::to_string(runs_++);
        DriverRun r;
        r.settingsPath = ini();
        r.first = first;
        r.rounds = rounds;
        r.stderrPath = dir_.file(name + ".stderr");
        r.runtimeDir = dir_.file(name + ".runtime");
        return r;
    }

    // Runs the driver to its end; returns its output.
    std::vector<std::string> runToEnd(const DriverRun& r) {
        DriverProcess driver(r);
        std::vector<std::string> lines = driver.readRemainingLines();
        EXPECT_TRUE(exitedNormally(driver.wait())) << readFile(r.stderrPath);
        return lines;
    }
    void runToEnd(char first, long rounds) { runToEnd(run(first, rounds)); }

    // Files in the settings folder besides the settings file and its lock: the temporary
    // files of saves that didn't finish.
    [[nodiscard]] std::vector<std::string> strayFiles() const {
        std::vector<std::string> stray;
        for (const auto& entry : std::filesystem::directory_iterator(folder())) {
            const std::string name = entry.path().filename().string();
            if (name != "rds_dll.ini" && name != "rds_dll.ini.lock")
                stray.push_back(name);
        }
        return stray;
    }

    // The window started on the file shows configuration A.
    void expectWindowShowsA() {
        kem::app::TMainForm& form = start();
        EXPECT_TRUE(dialogs_.boxes.empty());
        EXPECT_EQ(form.PSMaskEdit->value(), "FAULT  A");
        EXPECT_EQ(form.PIMaskEdit->value(), "A0A1");
        EXPECT_EQ(form.OutTextEdit->text(), "ALPHA ON AIR ALPHA");
        EXPECT_EQ(form.PTYComboBox->currentIndex(), 3);
        EXPECT_EQ(form.AF3MaskEdit->value(), "1015");
    }

    std::string fileA_;
    std::string fileB_;
    int runs_ = 0;
};

TEST_F(SettingsFileFaults, KilledAtRandomMomentsTheProgramLeavesOldOrNewValuesKeyByKey) {
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    // Up to a few presses' time after the window is up.
    std::uniform_int_distribution<int> delayMs(0, 150);
    int cutPresses = 0;
    int presses = 0;
    constexpr int kRounds = 20;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        DriverProcess driver(run(round % 2 == 0 ? 'B' : 'A', 0));
        ASSERT_TRUE(driver.waitForLine("ready"));
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs(random)));
        driver.kill(SIGKILL);
        const std::optional<int> status = driver.wait();
        ASSERT_TRUE(status && WIFSIGNALED(*status) && WTERMSIG(*status) == SIGKILL);
        presses += static_cast<int>(driver.readRemainingLines().size());

        const std::string text = readFile(ini());
        ASSERT_TRUE(isKeyByKeyMix(text, fileA_, fileB_));
        if (text != fileA_ && text != fileB_)
            ++cutPresses;
    }
    // Otherwise every kill fell between two presses, and the test saw no save cut short.
    EXPECT_GT(cutPresses, 0) << presses << " presses finished in " << kRounds << " rounds";
    kem::app::TMainForm& form = start();
    EXPECT_TRUE(dialogs_.boxes.empty()) << "the last file loads";
    EXPECT_TRUE(form.PSMaskEdit->value() == "FAULT  A" || form.PSMaskEdit->value() == "FAULT  B");
}

TEST_F(SettingsFileFaults, TwoProgramsSavingAtOnceKeepTheFileValid) {
    // Both end with B: A B ... B and B A ... B. Thirty presses take the time of a few starts
    // of the program, so that the two press at the same time.
    constexpr long kRounds = 30;
    DriverProcess one(run('A', kRounds));
    DriverProcess two(run('B', kRounds + 1));
    ASSERT_TRUE(one.waitForLine("ready"));
    ASSERT_TRUE(two.waitForLine("ready"));
    const std::string last = "saved " + std::to_string(kRounds - 1);
    EXPECT_NE(one.waitForLine(last, 0ms), last) << "the first ended before the second began";
    int snapshots = 0;
    while (!(one.wait(0ms) && two.wait(0ms))) {
        ASSERT_TRUE(isKeyByKeyMix(readFile(ini()), fileA_, fileB_)) << "snapshot " << snapshots;
        ++snapshots;
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_TRUE(exitedNormally(one.wait()));
    EXPECT_TRUE(exitedNormally(two.wait()));
    EXPECT_EQ(readFile(ini()), fileB_) << "both ended with B (" << snapshots << " snapshots)";
    EXPECT_TRUE(strayFiles().empty()) << strayFiles().front();
}

// The settings can't be written: the folder is read-only, or the disk is full. RDS_DLL refuses
// each save and the window goes on; the old file stays as it was.
enum class Unwritable { ReadOnlyFolder, DiskFull };

const char* nameOf(Unwritable how) {
    return how == Unwritable::ReadOnlyFolder ? "ReadOnlyFolder" : "DiskFull";
}

void PrintTo(Unwritable how, std::ostream* os) {
    *os << nameOf(how);
}

class UnwritableSettings : public SettingsFileFaults,
                           public testing::WithParamInterface<Unwritable> {};

TEST_P(UnwritableSettings, OldFileStaysIntactAndReadable) {
    DriverRun r = run('B', 1);
    if (GetParam() == Unwritable::ReadOnlyFolder) {
        if (geteuid() == 0) {
            // Root writes anywhere: the program runs as nobody, for whom the root's folder is
            // read-only. Open to nobody: the path to the file, and the lock beside it, so that
            // the save gets as far as making its new file.
            r.user = 65534;
            ::chmod(dir_.path().c_str(), 0755);
            ::chmod(folder().c_str(), 0755);
            ::chmod((ini() + ".lock").c_str(), 0666);
        } else {
            ::chmod(folder().c_str(), 0555);
        }
    } else {
        // As on a full disk, writes stop part way through the new file.
        r.fileSizeLimit = fileA_.size() / 2;
    }
    const std::vector<std::string> lines = runToEnd(r);
    ::chmod(folder().c_str(), 0700);

    // The port's message carries the library's cause after it.
    ASSERT_EQ(lines.size(), 4u) << "the press shows the missing encoder, then the failed save";
    EXPECT_EQ(lines[0], "ready");
    EXPECT_EQ(lines[1], "saved 0");
    EXPECT_TRUE(lines[2].starts_with(kPortOpenErrorBox + " (")) << lines[2];
    EXPECT_EQ(lines[3], kSettingsWriteErrorBox);
    EXPECT_EQ(readFile(ini()), fileA_);
    EXPECT_TRUE(strayFiles().empty()) << strayFiles().front();
    EXPECT_NE(RDSIniFile(), 0);
    expectWindowShowsA();
}

INSTANTIATE_TEST_SUITE_P(Faults, UnwritableSettings,
                         testing::Values(Unwritable::ReadOnlyFolder, Unwritable::DiskFull),
                         [](const auto& test) { return std::string(nameOf(test.param)); });

}  // namespace
