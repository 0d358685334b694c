// The system-wide default settings: read through the library's exported functions while the
// user has no settings file, never written; the user's first save writes the user's file.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "paths.h"
#include "rds_dll.h"
#include "scoped_env.h"
#include "temp_dir.h"

namespace {

namespace fs = std::filesystem;
using kem::test::readFile;
using kem::test::ScopedEnv;
using kem::test::TempDir;
using kem::test::writeFile;

// A fresh home (no settings file, XDG_CONFIG_HOME unset) and XDG_CONFIG_DIRS as a test sets it.
class DefaultSettingsTest : public testing::Test {
protected:
    // Writes `text` as the default file of the system folder `folder` (in the test's folder).
    std::string writeDefault(const std::string& folder, const std::string& text) const {
        const std::string path = dir_.file(folder + "/kem_rds/rds_dll.ini");
        fs::create_directories(fs::path(path).parent_path());
        writeFile(path, text);
        return path;
    }
    [[nodiscard]] std::string userFile() const {
        return dir_.file("home/.config/kem_rds/rds_dll.ini");
    }
    [[nodiscard]] static std::vector<std::string> filesIn(const std::string& folder) {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder))
            names.push_back(entry.path().filename().string());
        return names;
    }

    TempDir dir_;
    ScopedEnv ini_{"RDS_DLL_INI", nullptr};
    ScopedEnv home_{"HOME", dir_.file("home")};
    ScopedEnv configHome_{"XDG_CONFIG_HOME", nullptr};
    ScopedEnv configDirs_{"XDG_CONFIG_DIRS", dir_.file("xdg")};
};

TEST_F(DefaultSettingsTest, FreshHomeReadsTheDefaultAndTheFirstSaveWritesTheUsersFile) {
    const std::string defaults = "[Strings]\n4=\"*MEDVED*\"\n[Numbers]\n9=224\n13=5\n";
    const std::string system = writeDefault("xdg", defaults);

    EXPECT_EQ(RDSIniFile(), 1);
    EXPECT_STREQ(ReadStIniFile(4), "*MEDVED*");
    EXPECT_EQ(ReadDigIniFile(9), 224);
    EXPECT_STREQ(ReadStIniFile(1), "");
    EXPECT_FALSE(fs::exists(userFile())) << "reads write nothing";

    ASSERT_EQ(SaveStIniFile("/dev/ttyUSB0", 1), RDS_OK);
    EXPECT_EQ(readFile(system), defaults);
    EXPECT_EQ(filesIn(dir_.file("xdg/kem_rds")), std::vector<std::string>{"rds_dll.ini"});
    ASSERT_TRUE(fs::exists(userFile()));
    // The user's file holds the defaults and the saved setting; from now on it alone is read.
    writeDefault("xdg", "[Numbers]\n9=876\n");
    EXPECT_STREQ(ReadStIniFile(1), "/dev/ttyUSB0");
    EXPECT_STREQ(ReadStIniFile(4), "*MEDVED*");
    EXPECT_EQ(ReadDigIniFile(9), 224);
    EXPECT_EQ(ReadDigIniFile(13), 5);
    EXPECT_EQ(RDSIniFile(), 1);
}

TEST_F(DefaultSettingsTest, NoDefaultFileLeavesTheSettingsMissing) {
    fs::create_directories(dir_.file("xdg/kem_rds"));
    EXPECT_EQ(RDSIniFile(), 0);
    EXPECT_EQ(ReadDigIniFile(9), 0);
    ASSERT_EQ(SaveInIniFile(224, 9), RDS_OK);
    EXPECT_EQ(RDSIniFile(), 1);
    EXPECT_FALSE(fs::exists(dir_.file("xdg/kem_rds/rds_dll.ini")));
}

// RDS_DLL_INI names the one settings file: a missing one is missing, whatever the defaults.
TEST_F(DefaultSettingsTest, RdsDllIniIsUsedAlone) {
    writeDefault("xdg", "[Numbers]\n9=876\n");
    const ScopedEnv ini("RDS_DLL_INI", dir_.file("station/rds_dll.ini"));
    EXPECT_EQ(RDSIniFile(), 0);
    EXPECT_EQ(ReadDigIniFile(9), 0);
}

// The system's link to the default file is followed: the folder is the administrator's.
TEST_F(DefaultSettingsTest, ALinkToTheDefaultFileIsFollowed) {
    const std::string real = writeDefault("shared", "[Numbers]\n9=1015\n");
    fs::create_directories(dir_.file("xdg/kem_rds"));
    fs::create_symlink(real, dir_.file("xdg/kem_rds/rds_dll.ini"));
    EXPECT_EQ(RDSIniFile(), 1);
    EXPECT_EQ(ReadDigIniFile(9), 1015);
    ASSERT_EQ(SaveInIniFile(876, 10), RDS_OK);
    EXPECT_EQ(readFile(real), "[Numbers]\n9=1015\n");
    EXPECT_TRUE(fs::is_symlink(dir_.file("xdg/kem_rds/rds_dll.ini")));
    EXPECT_EQ(ReadDigIniFile(9), 1015);
    EXPECT_EQ(ReadDigIniFile(10), 876);
}

// The default file every user reads must be one only root (or the user) can have written:
// another user's file, or one that others may write, is passed over for the next folder's, as
// is a link another user planted.
enum class Planting : std::uint8_t {
    OtherUsersFile,
    WritableByAll,
    WritableByAnotherGroup,
    OtherUsersLink,
    RootsGroupMayWrite,
    OwnReadOnly
};

struct PlantedCase {
    const char* name;
    Planting planting;
    std::int32_t af1;  // 876 from the planted file, 1015 from the next folder's
};

void PrintTo(const PlantedCase& c, std::ostream* os) {
    *os << c.name;
}

class PlantedDefaultTest : public DefaultSettingsTest,
                           public testing::WithParamInterface<PlantedCase> {};

TEST_P(PlantedDefaultTest, OnlyAFileNoOtherUserCanHaveWrittenIsRead) {
    constexpr uid_t kNobody = 65534;
    const std::string planted = writeDefault("planted", "[Numbers]\n9=876\n");
    writeDefault("system", "[Numbers]\n9=1015\n");
    const char* path = planted.c_str();
    int changed = 0;
    switch (GetParam().planting) {
        case Planting::OtherUsersFile:
            changed = ::chown(path, kNobody, kNobody);
            break;
        case Planting::WritableByAll:
            changed = ::chmod(path, 0666);
            break;
        case Planting::WritableByAnotherGroup:
            changed = ::chown(path, ::geteuid(), kNobody) | ::chmod(path, 0664);
            break;
        case Planting::OtherUsersLink: {
            const std::string real = writeDefault("elsewhere", "[Numbers]\n9=876\n");
            fs::remove(planted);
            fs::create_symlink(real, planted);
            changed = ::lchown(path, kNobody, kNobody);
            break;
        }
        case Planting::RootsGroupMayWrite:
            changed = ::chown(path, ::geteuid(), 0) | ::chmod(path, 0664);
            break;
        case Planting::OwnReadOnly:
            changed = ::chmod(path, 0444);
            break;
    }
    if (changed != 0)
        GTEST_SKIP() << "only root can give a file to another user here";
    const ScopedEnv configDirs("XDG_CONFIG_DIRS", dir_.file("planted") + ":" + dir_.file("system"));
    EXPECT_EQ(ReadDigIniFile(9), GetParam().af1);
    EXPECT_EQ(RDSIniFile(), 1);
    // The user's first save starts from the file that is read, not from the planted one.
    ASSERT_EQ(SaveInIniFile(5, 13), RDS_OK);
    EXPECT_EQ(ReadDigIniFile(9), GetParam().af1);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PlantedDefaultTest,
    testing::Values(PlantedCase{"OtherUsersFile", Planting::OtherUsersFile, 1015},
                    PlantedCase{"WritableByAll", Planting::WritableByAll, 1015},
                    PlantedCase{"WritableByAnotherGroup", Planting::WritableByAnotherGroup, 1015},
                    PlantedCase{"OtherUsersLink", Planting::OtherUsersLink, 1015},
                    PlantedCase{"RootsGroupMayWrite", Planting::RootsGroupMayWrite, 876},
                    PlantedCase{"OwnReadOnly", Planting::OwnReadOnly, 876}),
    [](const auto& row) { return std::string(row.param.name); });

struct FolderOrderCase {
    const char* name;
    const char* configDirs;  // relative folders are made absolute in the test's folder, "~" not
    std::int32_t af1;        // from the default file read, 0 for none
};

void PrintTo(const FolderOrderCase& c, std::ostream* os) {
    *os << c.name;
}

class DefaultFolderOrderTest : public DefaultSettingsTest,
                               public testing::WithParamInterface<FolderOrderCase> {};

// Folders "first" and "second" hold a default file, "empty" holds none.
TEST_P(DefaultFolderOrderTest, TheFirstFolderThatHasTheFileWins) {
    writeDefault("first", "[Numbers]\n9=876\n");
    writeDefault("second", "[Numbers]\n9=1015\n");
    fs::create_directories(dir_.file("empty/kem_rds"));
    std::string dirs;
    std::string_view rest = GetParam().configDirs;
    // Each "@name" becomes the test's folder of that name; anything else stays as it is.
    while (!rest.empty()) {
        const std::size_t colon = rest.find(':');
        const std::string_view item = rest.substr(0, colon);
        dirs += item.starts_with('@') ? dir_.file(std::string(item.substr(1))) : std::string(item);
        if (colon == std::string_view::npos)
            break;
        dirs += ':';
        rest.remove_prefix(colon + 1);
    }
    const ScopedEnv configDirs("XDG_CONFIG_DIRS", dirs);
    EXPECT_EQ(ReadDigIniFile(9), GetParam().af1) << dirs;
    EXPECT_EQ(RDSIniFile(), GetParam().af1 != 0 ? 1 : 0) << dirs;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DefaultFolderOrderTest,
    testing::Values(FolderOrderCase{"FirstListed", "@first:@second", 876},
                    FolderOrderCase{"OrderTurned", "@second:@first", 1015},
                    FolderOrderCase{"SkipsAFolderWithoutTheFile", "@empty:@second:@first", 1015},
                    FolderOrderCase{"TrailingSlashAndEmptyEntries", ":@first/::@second", 876},
                    FolderOrderCase{"NoneHasIt", "@empty", 0},
                    // XDG: a relative folder is ignored, even one that would name a default.
                    FolderOrderCase{"RelativeFolderIgnored", "first:@second", 1015}),
    [](const auto& row) { return std::string(row.param.name); });

struct PathsCase {
    const char* name;
    const char* configDirs;  // nullptr: unset
    std::vector<std::string> paths;
};

void PrintTo(const PathsCase& c, std::ostream* os) {
    *os << c.name;
}

class DefaultSettingsPathsTest : public testing::TestWithParam<PathsCase> {};

TEST_P(DefaultSettingsPathsTest, FollowXdgConfigDirs) {
    const ScopedEnv ini("RDS_DLL_INI", nullptr);
    const ScopedEnv dirs("XDG_CONFIG_DIRS", GetParam().configDirs);
    EXPECT_EQ(kem::platform::defaultSettingsFilePaths(), GetParam().paths);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DefaultSettingsPathsTest,
    testing::Values(
        PathsCase{"Unset", nullptr, {"/etc/xdg/kem_rds/rds_dll.ini"}},
        PathsCase{"Empty", "", {"/etc/xdg/kem_rds/rds_dll.ini"}},
        PathsCase{"InOrder",
                  "/opt/kem/etc:/etc/xdg/",
                  {"/opt/kem/etc/kem_rds/rds_dll.ini", "/etc/xdg/kem_rds/rds_dll.ini"}},
        PathsCase{"RelativeAndEmptyIgnored", "etc::/srv/xdg", {"/srv/xdg/kem_rds/rds_dll.ini"}},
        PathsCase{"Root", "/", {"/kem_rds/rds_dll.ini"}}, PathsCase{"OnlyRelative", "xdg", {}}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(DefaultSettingsPaths, NoneWhileRdsDllIniNamesTheFile) {
    const ScopedEnv ini("RDS_DLL_INI", "/srv/station/rds_dll.ini");
    EXPECT_TRUE(kem::platform::defaultSettingsFilePaths().empty());
}

}  // namespace
