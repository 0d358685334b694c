// The emulator's files where another user or program has a hand in them: links planted at its
// log, group and state files, its default link folder in /tmp made by another user, garbage
// enough on the line to fill a disk with log, and the link a killed emulator leaves behind.
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "emulator_process.h"
#include "rds_dll.h"
#include "report.h"
#include "scoped_env.h"
#include "temp_dir.h"

namespace {

using kem::test::EmulatorProcess;
using kem::test::readFile;
using kem::test::TempDir;
using kem::test::writeFile;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr uid_t kNobody = 65534;

struct stat statusOf(const std::string& path) {
    struct stat info {};
    ::lstat(path.c_str(), &info);
    return info;
}

// A link planted where the emulator writes: its state file's temporary name (the name a save
// used before), its log, its group file. It points at a file only root may write; nothing may
// reach that file. The log and the group file are refused with a message; the state file is
// written under a name nobody can guess.
struct PlantedCase {
    const char* name;
    const char* plantedName;        // in the emulator's folder
    std::vector<std::string> args;  // besides the folder's link, log and state
    bool refused;
};

void PrintTo(const PlantedCase& c, std::ostream* out) {
    *out << c.name;
}

class EmulatorPlantedLink : public testing::TestWithParam<PlantedCase> {
protected:
    TempDir dir_;
};

TEST_P(EmulatorPlantedLink, NothingIsWrittenThroughIt) {
    const PlantedCase& c = GetParam();
    const std::string victim = dir_.file("root-only");
    const std::string precious = "precious\n";
    writeFile(victim, precious);
    ::chmod(victim.c_str(), 0600);
    const std::string link = dir_.file(c.plantedName);
    ASSERT_EQ(::symlink(victim.c_str(), link.c_str()), 0);
    if (::geteuid() == 0) {
        ASSERT_EQ(::lchown(link.c_str(), kNobody, kNobody), 0);
    }
    std::vector<std::string> args;
    for (const std::string& arg : c.args)
        args.push_back(arg == "@" ? link : arg);

    if (c.refused) {
        try {
            EmulatorProcess emulator(dir_.path(), args);
            ADD_FAILURE() << "the emulator started";
        } catch (const std::runtime_error& error) {
            EXPECT_NE(std::string(error.what()).find("symbolic link"), std::string::npos)
                << error.what();
        }
    } else {
        EmulatorProcess emulator(dir_.path(), args);
        EXPECT_EQ(emulator.state().at("commands"), "0");
        EXPECT_TRUE(S_ISREG(statusOf(emulator.statePath()).st_mode));
    }
    EXPECT_EQ(readFile(victim), precious);
    EXPECT_TRUE(S_ISLNK(statusOf(link).st_mode));
}

INSTANTIATE_TEST_SUITE_P(
    Faults, EmulatorPlantedLink,
    testing::Values(PlantedCase{"StateTemporary", "emulator.state.tmp", {}, false},
                    PlantedCase{"Log", "emulator.log", {}, true},
                    PlantedCase{"Groups", "groups.txt", {"--groups", "@"}, true}),
    [](const auto& test) { return std::string(test.param.name); });

// The client end of the emulator's port, raw.
int openRaw(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (fd >= 0) {
        termios settings{};
        ::tcgetattr(fd, &settings);
        ::cfmakeraw(&settings);
        ::tcsetattr(fd, TCSANOW, &settings);
    }
    return fd;
}

// A megabyte of garbage on the line gives a log line per byte or two: the log stops at its
// limit with a line that says so, and the emulator goes on serving.
TEST(EmulatorLog, GarbageOnTheLineLeavesALogOfBoundedSize) {
    TempDir dir;
    EmulatorProcess emulator(dir.path());
    const int port = openRaw(emulator.linkPath());
    ASSERT_GE(port, 0);
    std::mt19937 random(7);
    std::string garbage(std::size_t{1} << 20, '\0');
    for (char& c : garbage)
        c = static_cast<char>(random());
    const auto deadline = Clock::now() + 60s;
    std::size_t sent = 0;
    while (sent < garbage.size() && Clock::now() < deadline &&
           statusOf(emulator.logPath()).st_size <
               static_cast<off_t>(kem::emulator::kLogLimitBytes)) {
        pollfd p{port, POLLOUT, 0};
        if (::poll(&p, 1, 100) != 1)
            continue;
        const ssize_t n = ::write(port, garbage.data() + sent,
                                  std::min<std::size_t>(4096, garbage.size() - sent));
        if (n > 0)
            sent += static_cast<std::size_t>(n);
    }
    const std::optional<std::string> last = emulator.waitForLogLine("log limit reached", 30s);
    ::close(port);
    EXPECT_TRUE(last) << "log of " << statusOf(emulator.logPath()).st_size << " bytes after "
                      << sent << " bytes of garbage";
    EXPECT_TRUE(emulator.running());
    EXPECT_EQ(emulator.terminate(), 0);
    EXPECT_LE(static_cast<std::uint64_t>(statusOf(emulator.logPath()).st_size),
              kem::emulator::kLogLimitBytes + 200);
}

// Without XDG_RUNTIME_DIR the emulator's link goes into /tmp/kem_rds-<uid>, which anybody may
// make first. Run as a user of its own (a uid nobody has, so that no real folder is touched),
// the emulator uses that folder only when the user owns it and nobody else may write it.
enum class Fallback { Missing, OwnedByAnotherUser, WritableByOthers, LinkToAFolder };

void PrintTo(Fallback fallback, std::ostream* out) {
    switch (fallback) {
        case Fallback::Missing:
            *out << "Missing";
            return;
        case Fallback::OwnedByAnotherUser:
            *out << "OwnedByAnotherUser";
            return;
        case Fallback::WritableByOthers:
            *out << "WritableByOthers";
            return;
        case Fallback::LinkToAFolder:
            *out << "LinkToAFolder";
            return;
    }
}

class EmulatorFallbackFolder : public testing::TestWithParam<Fallback> {
protected:
    void SetUp() override {
        if (::geteuid() != 0)
            GTEST_SKIP() << "playing two users needs root";
        ::chmod(dir_.path().c_str(), 0755);
        std::filesystem::copy_file(KEM_EMULATOR_PATH, emulator_);
        folder_ = "/tmp/kem_rds-" + std::to_string(user_);
        std::filesystem::remove_all(folder_);
    }
    void TearDown() override {
        if (!folder_.empty())
            std::filesystem::remove_all(folder_);
    }

    struct Run {
        bool ready = false;
        std::string output;  // standard output and error
        std::optional<int> status;
    };

    // Starts the emulator as user_ with no link given and no XDG_RUNTIME_DIR; stops it when
    // it got ready.
    Run runAsUser() {
        int out[2];
        if (::pipe2(out, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe");
        const pid_t child = ::fork();
        if (child == 0) {
            ::dup2(out[1], STDOUT_FILENO);
            ::dup2(out[1], STDERR_FILENO);
            if (::setgroups(0, nullptr) != 0 || ::setgid(user_) != 0 || ::setuid(user_) != 0)
                ::_exit(120);
            ::unsetenv("XDG_RUNTIME_DIR");
            ::execl(emulator_.c_str(), emulator_.c_str(), static_cast<char*>(nullptr));
            ::_exit(121);
        }
        ::close(out[1]);
        Run run;
        const auto deadline = Clock::now() + 10s;
        while (Clock::now() < deadline && run.output.find("ready") == std::string::npos) {
            pollfd p{out[0], POLLIN, 0};
            if (::poll(&p, 1, 100) != 1)
                continue;
            char buffer[512];
            const ssize_t n = ::read(out[0], buffer, sizeof buffer);
            if (n <= 0)
                break;
            run.output.append(buffer, static_cast<std::size_t>(n));
        }
        run.ready = run.output.find("ready") != std::string::npos;
        if (run.ready)
            ::kill(child, SIGTERM);
        int status = 0;
        for (int i = 0; i < 100 && ::waitpid(child, &status, WNOHANG) == 0; ++i)
            std::this_thread::sleep_for(50ms);
        if (::waitpid(child, &status, WNOHANG) == 0) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
        } else {
            run.status = status;
        }
        ::close(out[0]);
        return run;
    }

    TempDir dir_;
    std::string emulator_ = dir_.file("rds-emulator");
    // A uid of no real user, different for each run of the suite.
    uid_t user_ = 3'000'000 + static_cast<uid_t>(::getpid());
    std::string folder_;
};

TEST_P(EmulatorFallbackFolder, IsUsedOnlyWhenPrivateToTheUser) {
    const std::string elsewhere = dir_.file("elsewhere");
    switch (GetParam()) {
        case Fallback::Missing:
            break;
        case Fallback::OwnedByAnotherUser:
            // Open to all, so that the user could put the link there.
            ASSERT_EQ(::mkdir(folder_.c_str(), 0700), 0);
            ASSERT_EQ(::chmod(folder_.c_str(), 01777), 0);
            ASSERT_EQ(::chown(folder_.c_str(), kNobody, kNobody), 0);
            break;
        case Fallback::WritableByOthers:
            ASSERT_EQ(::mkdir(folder_.c_str(), 0700), 0);
            ASSERT_EQ(::chmod(folder_.c_str(), 0777), 0);
            ASSERT_EQ(::chown(folder_.c_str(), user_, user_), 0);
            break;
        case Fallback::LinkToAFolder:
            ASSERT_EQ(::mkdir(elsewhere.c_str(), 0700), 0);
            ASSERT_EQ(::chown(elsewhere.c_str(), user_, user_), 0);
            ASSERT_EQ(::symlink(elsewhere.c_str(), folder_.c_str()), 0);
            ASSERT_EQ(::lchown(folder_.c_str(), kNobody, kNobody), 0);
            break;
    }
    const Run run = runAsUser();
    if (GetParam() == Fallback::Missing) {
        EXPECT_TRUE(run.ready) << run.output;
        const struct stat made = statusOf(folder_);
        EXPECT_EQ(made.st_uid, user_);
        EXPECT_EQ(made.st_mode & 07777, 0700u);
        return;
    }
    EXPECT_FALSE(run.ready) << "the emulator used " << folder_;
    EXPECT_TRUE(run.status && WIFEXITED(*run.status) && WEXITSTATUS(*run.status) == 1)
        << run.output;
    EXPECT_NE(run.output.find(folder_), std::string::npos) << run.output;
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(folder_ + "/encoder")));
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(elsewhere + "/encoder")));
}

INSTANTIATE_TEST_SUITE_P(Faults, EmulatorFallbackFolder,
                         testing::Values(Fallback::Missing, Fallback::OwnedByAnotherUser,
                                         Fallback::WritableByOthers, Fallback::LinkToAFolder),
                         [](const auto& test) { return testing::PrintToString(test.param); });

// A pseudo-terminal of the test's own.
struct Pty {
    int fd = -1;
    std::string slave;
};

Pty openPty() {
    Pty pty;
    pty.fd = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (pty.fd >= 0 && ::grantpt(pty.fd) == 0 && ::unlockpt(pty.fd) == 0)
        pty.slave = ::ptsname(pty.fd);
    return pty;
}

bool listed(const std::string& name) {
    const RdsTextList* list = AllCom();
    for (int32_t i = 0; i < list->count; ++i)
        if (name == list->items[i])
            return true;
    return false;
}

// A killed emulator leaves its link, pointing at a pseudo-terminal number that the next program
// to ask for one gets. "Выбрать" lists an emulator only while it runs.
TEST(EmulatorLink, KilledEmulatorsLinkIsNotListedWhenItsTerminalIsReused) {
    TempDir runtime;
    const kem::test::ScopedEnv runtimeEnv("XDG_RUNTIME_DIR", runtime.path());
    const std::string link = runtime.file("kem_rds/encoder");
    EmulatorProcess emulator(runtime.path(), {"--link", link});
    EXPECT_TRUE(listed(link)) << "a running emulator is listed";

    const std::string target = std::filesystem::read_symlink(link).string();
    emulator.kill(SIGKILL);
    ASSERT_TRUE(emulator.wait());
    ASSERT_TRUE(S_ISLNK(statusOf(link).st_mode)) << "the killed emulator's link is gone";
    // Take its number again; should another program have it by now, it is as reused.
    std::vector<Pty> held;
    for (int i = 0; i < 16 && (held.empty() || held.back().slave != target); ++i)
        held.push_back(openPty());
    struct stat reused {};
    ASSERT_EQ(::stat(link.c_str(), &reused), 0) << target << " is free";
    ASSERT_TRUE(S_ISCHR(reused.st_mode));

    EXPECT_FALSE(listed(link));
    for (const Pty& pty : held)
        ::close(pty.fd);
}

}  // namespace
