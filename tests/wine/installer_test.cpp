// The Windows installer under Wine, silently: it puts the folder that the zip holds where it is
// told, with a Start-menu entry, and its uninstaller removes what it put there and leaves the
// user's settings. A default settings file that a user left in %ProgramData%\kem_rds before the
// installer ran is put aside and replaced; an existing folder that holds files and that other
// users may write is refused.
//
// Under Wine every file and folder belongs to the user who runs Wine (S-1-5-21-0-0-0-1000), who
// may write it, and Wine keeps no owner or access list a program sets: what the installer finds
// is always what a user could have left, and the access list it sets on a folder can't be read
// back here (platform_test's table checks the rule on owners and access lists).
#include <pwd.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "temp_dir.h"
#include "wine_program.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using kem::test::TempDir;
using kem::test::windowsPath;

const std::string kSetup = std::string("KEM_RDS-") + KEM_VERSION + "-win64-setup.exe";

TEST(InstallerUnderWine, InstallsTheFolderAndItsUninstallerKeepsTheSettings) {
    const TempDir dir;
    const std::string target = dir.file("KEM_RDS");
    const std::string& setup = kSetup;
    const fs::path prefix = kem::test::winePrefix();
    // Left by a user before the installer ran: every user would read it.
    const fs::path defaults = prefix / "drive_c/ProgramData/kem_rds/rds_dll.ini";
    const std::string planted = "[Strings]\n1=\"\\\\attacker\\pipe\\x\"\n";
    fs::create_directories(defaults.parent_path());
    kem::test::writeFile(defaults.string(), planted);
    // /D= comes last and whole, spaces and all.
    const auto installed =
        kem::test::runWindowsProgram(dir.path(), setup, {"/S", "/D=" + windowsPath(target)});
    ASSERT_EQ(installed.status, 0) << installed.err;
    for (const char* file :
         {"KEM_RDS.exe", "kem-rds-ctl.exe", "RDS_DLL.dll", "x86/RDS_DLL.dll", "Qt6Widgets.dll",
          "platforms/qwindows.dll", "sdk/include/rds_dll.h", "README.txt", "uninstall.exe"})
        EXPECT_TRUE(fs::is_regular_file(fs::path(target) / file)) << file;
    const fs::path startMenu =
        prefix / "drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/KEM_RDS.lnk";
    EXPECT_TRUE(fs::exists(startMenu));
    // The machine's default settings, for a user who has none yet; the planted file aside.
    EXPECT_EQ(kem::test::readFile(defaults.string()),
              kem::test::readFile(KEM_SOURCE_DIR "/packaging/rds_dll.ini"));
    EXPECT_EQ(kem::test::readFile(defaults.string() + ".untrusted"), planted);

    const passwd* user = ::getpwuid(::getuid());
    ASSERT_NE(user, nullptr);
    const fs::path settings =
        prefix / "drive_c/users" / user->pw_name / "AppData/Roaming/kem_rds/rds_dll.ini";
    fs::create_directories(settings.parent_path());
    kem::test::writeFile(settings.string(), "[Strings]\n2=\"KEM FM\"\n");

    // _?= runs the uninstaller in place, so that it ends only when it is done.
    const auto removed = kem::test::runWindowsProgram(dir.path(), target + "/uninstall.exe",
                                                      {"/S", "_?=" + windowsPath(target)});
    ASSERT_EQ(removed.status, 0) << removed.err;
    // The uninstaller can't remove itself while it runs in place.
    for (const char* file : {"KEM_RDS.exe", "RDS_DLL.dll", "x86/RDS_DLL.dll", "platforms"})
        EXPECT_FALSE(fs::exists(fs::path(target) / file)) << file;
    EXPECT_FALSE(fs::exists(startMenu));
    EXPECT_EQ(kem::test::readFile(settings.string()), "[Strings]\n2=\"KEM FM\"\n");
    EXPECT_TRUE(fs::exists(defaults));
    fs::remove_all(settings.parent_path());
    fs::remove_all(defaults.parent_path());
}

// A folder that already holds files and that others may write: anyone could have put a DLL
// there that the programs would load (version.dll is looked for beside a program first). The
// installer stops before it puts anything there.
TEST(InstallerUnderWine, RefusesAnExistingFolderThatOthersMayWrite) {
    const TempDir dir;
    const fs::path target = fs::path(dir.path()) / "KEM_RDS";
    fs::create_directories(target);
    kem::test::writeFile((target / "version.dll").string(), "planted");
    const auto installed =
        kem::test::runWindowsProgram(dir.path(), kSetup, {"/S", "/D=" + windowsPath(target)});
    EXPECT_NE(installed.status, 0);
    EXPECT_FALSE(fs::exists(target / "KEM_RDS.exe"));
    EXPECT_FALSE(fs::exists(target / "uninstall.exe"));
    EXPECT_EQ(kem::test::readFile((target / "version.dll").string()), "planted");
}

}  // namespace
