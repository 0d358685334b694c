// The platform's Windows files against the real system (under Wine here): files in a fresh
// temporary folder with a non-ASCII name, locks between two handles, the settings path from the
// environment, the stop request's event.
// <windows.h> before the headers that build on it.
// clang-format off
#include <windows.h>
// MinGW's sddl.h uses WINADVAPI without defining it (WIN32_LEAN_AND_MEAN leaves it out).
#include <apisetcconv.h>
#include <sddl.h>
// clang-format on

#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "case_name.h"
#include "files.h"
#include "loaded_function.h"
#include "paths.h"
#include "stop_signal.h"
#include "unique_handle.h"
#include "win32_support.h"

namespace {

namespace fs = std::filesystem;
using namespace kem::platform;
using namespace std::chrono_literals;
using kem::test::caseName;

// Every wait below that expects something to happen gives it this long.
constexpr auto kGenerous = 10s;

extern "C" __declspec(dllexport) int kemPlatformTestExport() {
    return 42;
}

std::string utf8Of(const fs::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

fs::path pathOf(const std::string& utf8) {
    return fs::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string contentOf(const std::string& path) {
    std::ifstream in(pathOf(path), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeFile(const std::string& path, const std::string& content) {
    std::ofstream(pathOf(path), std::ios::binary) << content;
}

HANDLE handleOf(const UniqueHandle& handle) {
    return reinterpret_cast<HANDLE>(handle.get());
}

// A fresh folder per test, its name not ASCII so that every path goes through UTF-8.
class PlatformFiles : public ::testing::Test {
protected:
    void SetUp() override {
        static int counter = 0;
        const std::string name = "kem-платформа-" + std::to_string(::GetCurrentProcessId()) + "-" +
                                 std::to_string(++counter);
        folder_ = fs::temp_directory_path() / pathOf(name);
        fs::create_directories(folder_);
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }

    [[nodiscard]] std::string at(const std::string& name) const {
        return utf8Of(folder_ / pathOf(name));
    }
    [[nodiscard]] std::vector<std::string> names() const {
        std::vector<std::string> found;
        for (const auto& entry : fs::directory_iterator(folder_))
            found.push_back(utf8Of(entry.path().filename()));
        return found;
    }

    fs::path folder_;
};

// ---- openRegularFile

enum class Before : std::uint8_t { Nothing, Folder, File };

struct OpenCase {
    const char* name;
    Before before;
    const char* path;  // in the test's folder
    FileOpening how;
    int error;  // 0: it opens
    const char* write;
    const char* after;  // the file's content afterwards; null: no file is there
};

void PrintTo(const OpenCase& c, std::ostream* out) {
    *out << c.name;
}

constexpr FileOpening kRead{};
constexpr FileOpening kCreate{.access = FileAccess::Write, .create = true};
constexpr FileOpening kTruncate{.access = FileAccess::Write, .truncate = true};
constexpr FileOpening kAppend{.access = FileAccess::Write, .create = true, .append = true};
constexpr FileOpening kPrivate{
    .access = FileAccess::ReadWrite, .create = true, .mode = NewFileMode::Private};

const OpenCase kOpenCases[] = {
    {"missing", Before::Nothing, "settings.ini", kRead, ENOENT, "", nullptr},
    {"missing_folder", Before::Nothing, "no\\settings.ini", kCreate, ENOENT, "", nullptr},
    {"folder", Before::Folder, "settings.ini", kRead, EINVAL, "", nullptr},
    {"folder_create", Before::Folder, "settings.ini", kCreate, EINVAL, "", nullptr},
    {"device_name", Before::Nothing, "COM1", kCreate, EINVAL, "", nullptr},
    {"device_name_extension", Before::Nothing, "nul.ini", kCreate, EINVAL, "", nullptr},
    {"device_namespace", Before::Nothing, "\\\\.\\COM1", kRead, EINVAL, "", nullptr},
    {"existing_read", Before::File, "settings.ini", kRead, 0, "", "abc"},
    {"created", Before::Nothing, "settings.ini", kCreate, 0, "new", "new"},
    {"created_private", Before::Nothing, "private.ini", kPrivate, 0, "mine", "mine"},
    {"overwritten_in_place", Before::File, "settings.ini", kCreate, 0, "x", "xbc"},
    {"truncated", Before::File, "settings.ini", kTruncate, 0, "x", "x"},
    {"appended", Before::File, "settings.ini", kAppend, 0, "def", "abcdef"},
};

class OpenRegularFile : public PlatformFiles, public ::testing::WithParamInterface<OpenCase> {};

TEST_P(OpenRegularFile, OpensOnlyRegularFiles) {
    const OpenCase& c = GetParam();
    const std::string path =
        std::string(c.path).starts_with("\\\\") ? std::string(c.path) : at(c.path);
    if (c.before == Before::Folder)
        fs::create_directory(pathOf(path));
    if (c.before == Before::File)
        writeFile(path, "abc");

    errno = 0;
    {
        const UniqueHandle file = openRegularFile(path, c.how);
        if (c.error != 0) {
            EXPECT_FALSE(file.valid());
            EXPECT_EQ(errno, c.error) << openFailure(errno);
            EXPECT_FALSE(openFailure(errno).empty());
        } else {
            ASSERT_TRUE(file.valid()) << openFailure(errno);
            // Not inherited by a child program.
            DWORD flags = 0;
            ASSERT_TRUE(::GetHandleInformation(handleOf(file), &flags));
            EXPECT_EQ(flags & HANDLE_FLAG_INHERIT, 0u);
            EXPECT_TRUE(writeAll(file.get(), c.write));
            if (c.how.access == FileAccess::Read) {
                const std::optional<std::string> text = readToEnd(file);
                ASSERT_TRUE(text);
                EXPECT_EQ(*text, c.after);
            }
        }
    }
    if (c.after) {
        EXPECT_EQ(contentOf(path), c.after);
        EXPECT_TRUE(isReadableRegularFile(path));
        EXPECT_TRUE(isOwnRegularFile(path));
    } else if (c.before != Before::Folder) {
        EXPECT_FALSE(fs::exists(pathOf(path)));
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, OpenRegularFile, ::testing::ValuesIn(kOpenCases),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(PlatformFiles, IdentityNamesTheFileAndMovesWithAWrite) {
    const std::string path = at("settings.ini");
    EXPECT_FALSE(regularFileIdentity(path));
    writeFile(path, "abc");
    const UniqueHandle file = openRegularFile(path, {.access = FileAccess::ReadWrite});
    ASSERT_TRUE(file.valid());
    const std::optional<FileIdentity> byPath = regularFileIdentity(path);
    const std::optional<FileIdentity> byHandle = fileIdentity(file);
    ASSERT_TRUE(byPath && byHandle);
    EXPECT_EQ(*byPath, *byHandle);
    EXPECT_EQ(byPath->size, 3u);
    // Within a day of now: the times are converted from Windows' epoch (1601) to 1970's.
    const auto now = std::chrono::system_clock::now();
    EXPECT_LT(std::chrono::abs(byPath->modified - now), std::chrono::hours(24));
    EXPECT_LT(std::chrono::abs(byPath->changed - now), std::chrono::hours(24));

    ASSERT_TRUE(writeAll(file.get(), "longer"));
    const std::optional<FileIdentity> written = fileIdentity(file);
    ASSERT_TRUE(written);
    EXPECT_EQ(written->device, byPath->device);
    EXPECT_EQ(written->inode, byPath->inode);
    EXPECT_EQ(written->size, 6u);

    EXPECT_FALSE(regularFileIdentity(utf8Of(folder_)));
}

TEST(UniqueHandle, CloseKeepsTheErrorsAndAFailedWriteSaysWhy) {
    wchar_t path[MAX_PATH];
    ASSERT_NE(::GetModuleFileNameW(nullptr, path, MAX_PATH), 0u);
    // The test program itself, opened to read only.
    UniqueHandle file(reinterpret_cast<NativeHandle>(
        ::CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr)));
    ASSERT_TRUE(file.valid());
    EXPECT_FALSE(writeAll(file.get(), "x"));
    EXPECT_EQ(errno, EACCES);

    errno = ERANGE;
    ::SetLastError(ERROR_FILE_EXISTS);
    closeHandle(file.release(), HandleKind::File);
    EXPECT_EQ(errno, ERANGE);
    EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_FILE_EXISTS));
}

// ---- replaceFileAtomically

TEST_F(PlatformFiles, ReplacementIsWholeKeepsAttributesAndLeavesNoTemporaries) {
    const std::string path = at("rds_dll.ini");
    FileIdentity first;
    ASSERT_TRUE(replaceFileAtomically(path, "[Strings]\n1=a\n", Durability::Synced, &first))
        << openFailure(errno);
    EXPECT_EQ(contentOf(path), "[Strings]\n1=a\n");
    EXPECT_EQ(regularFileIdentity(path), first);

    {
        // A reader that has the old file open keeps reading the old file, and does not stop the
        // replacement.
        const UniqueHandle reader = openRegularFile(path);
        ASSERT_TRUE(reader.valid());
        ASSERT_TRUE(::SetFileAttributesW(pathOf(path).c_str(), FILE_ATTRIBUTE_HIDDEN));

        FileIdentity second;
        ASSERT_TRUE(replaceFileAtomically(path, "[Strings]\n1=bb\n", Durability::Cached, &second))
            << openFailure(errno);
        EXPECT_EQ(contentOf(path), "[Strings]\n1=bb\n");
        EXPECT_NE(second, first);
        EXPECT_EQ(regularFileIdentity(path), second);
        EXPECT_EQ(readToEnd(reader), "[Strings]\n1=a\n");
        const DWORD attributes = ::GetFileAttributesW(pathOf(path).c_str());
        EXPECT_NE(attributes & FILE_ATTRIBUTE_HIDDEN, 0u) << "the old file's attributes are kept";
    }
    // The old file, deleted while the reader had it open, went with the reader's handle.
    EXPECT_EQ(names(), std::vector<std::string>{"rds_dll.ini"});
}

TEST_F(PlatformFiles, ReplacementRefusesAFolderAndAMissingFolder) {
    const std::string folder = at("taken");
    fs::create_directory(pathOf(folder));
    EXPECT_FALSE(replaceFileAtomically(folder, "x", Durability::Cached));
    EXPECT_EQ(errno, EISDIR);
    EXPECT_FALSE(replaceFileAtomically(at("no\\rds_dll.ini"), "x", Durability::Cached));
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(names(), std::vector<std::string>{"taken"});
}

// ---- links

// Makes a symbolic link at `link` to `target`; false when this system won't (Windows without
// the privilege or developer mode, a Wine without reparse points).
bool makeSymbolicLink(const std::string& link, const std::string& target, bool folder) {
    const DWORD flags =
        (folder ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0) | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE;
    // Wine 8 says it made the link and makes nothing: what is there is looked at.
    if (!::CreateSymbolicLinkW(pathOf(link).c_str(), pathOf(target).c_str(), flags))
        return false;
    const DWORD attributes = ::GetFileAttributesW(pathOf(link).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES &&
           (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

TEST_F(PlatformFiles, NoLinkAtThePathIsFollowed) {
    const std::string target = at("real.ini");
    writeFile(target, "real");
    const std::string link = at("rds_dll.ini");
    if (!makeSymbolicLink(link, target, false))
        GTEST_SKIP() << "this system makes no symbolic link (Wine 8 has no reparse points)";

    EXPECT_FALSE(openRegularFile(link).valid());
    EXPECT_EQ(errno, ELOOP);
    EXPECT_FALSE(openRegularFile(link, kCreate).valid());
    EXPECT_EQ(errno, ELOOP);
    EXPECT_FALSE(trustedLinkTarget(link));
    EXPECT_EQ(errno, ELOOP);
    EXPECT_FALSE(regularFileIdentity(link));
    EXPECT_FALSE(isReadableRegularFile(link));
    EXPECT_FALSE(replaceFileAtomically(link, "written", Durability::Cached));
    EXPECT_EQ(errno, ELOOP);
    EXPECT_EQ(contentOf(target), "real");
    EXPECT_NE(::GetFileAttributesW(pathOf(link).c_str()) & FILE_ATTRIBUTE_REPARSE_POINT, 0u);
    EXPECT_EQ(trustedLinkTarget(target), target);

    const std::string folderLink = at("linked-folder");
    ASSERT_TRUE(makeSymbolicLink(folderLink, utf8Of(folder_), true));
    EXPECT_NE(privateFolderProblem(folderLink).find("is a link"), std::string::npos);
}

// ---- the machine's files

// Whose file every user may read as the machine's: the rule over owners and access lists, as
// security descriptors in SDDL (BA Administrators, SY SYSTEM, BU Users, WD Everyone, AU
// Authenticated Users, OW OWNER RIGHTS; FA all, FR read, FW write, 0x10000 delete, WD and WO
// the access list and the owner).
struct MachineOwnedCase {
    const char* name;
    const wchar_t* sddl;
    bool machineOwned;
};

void PrintTo(const MachineOwnedCase& c, std::ostream* out) {
    *out << c.name;
}

class MachineOwned : public ::testing::TestWithParam<MachineOwnedCase> {};

TEST_P(MachineOwned, OnlyTheAdministratorsMayHaveWrittenIt) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    ASSERT_TRUE(::ConvertStringSecurityDescriptorToSecurityDescriptorW(
        GetParam().sddl, SDDL_REVISION_1, &descriptor, nullptr))
        << ::GetLastError();
    EXPECT_EQ(win32::isMachineOwned(descriptor), GetParam().machineOwned);
    ::LocalFree(descriptor);
}

INSTANTIATE_TEST_SUITE_P(
    Descriptors, MachineOwned,
    ::testing::Values(
        // What an installer running as an administrator leaves in %ProgramData%.
        MachineOwnedCase{"InstalledInProgramData",
                         L"O:BAD:AI(A;ID;FA;;;SY)(A;ID;FA;;;BA)(A;ID;0x1200a9;;;BU)", true},
        MachineOwnedCase{"OwnedBySystem", L"O:SYD:P(A;;FA;;;SY)(A;;FR;;;WD)", true},
        MachineOwnedCase{"OwnedByTrustedInstaller",
                         L"O:S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464"
                         L"D:P(A;;FA;;;S-1-5-80-956008885-3418522649-1831038044-1853292631-"
                         L"2271478464)(A;;FR;;;BU)",
                         true},
        MachineOwnedCase{"OwnerRightsOfTheAdministrators", L"O:BAD:P(A;;FA;;;OW)(A;;FR;;;BU)",
                         true},
        // A folder's entry for what is made in it, and a denial, give nobody a right here.
        MachineOwnedCase{"InheritOnlyEntryForUsers",
                         L"O:BAD:P(A;;FA;;;BA)(A;OICIIO;FA;;;BU)(D;;FW;;;WD)", true},
        // Planted by a user before the installer ran: its owner is that user.
        MachineOwnedCase{"OwnedByAUser",
                         L"O:S-1-5-21-1-2-3-1001D:P(A;;FA;;;SY)(A;;FA;;;BA)(A;;FR;;;BU)", false},
        MachineOwnedCase{"OwnedByUsers", L"O:BUD:P(A;;FA;;;BA)", false},
        MachineOwnedCase{"UsersMayWrite", L"O:BAD:P(A;;FA;;;BA)(A;;FW;;;BU)", false},
        MachineOwnedCase{"EveryoneMayDoAll", L"O:BAD:P(A;;FA;;;BA)(A;;FA;;;WD)", false},
        MachineOwnedCase{"AUserMayDelete", L"O:BAD:P(A;;FA;;;BA)(A;;0x10000;;;S-1-5-21-1-2-3-1001)",
                         false},
        MachineOwnedCase{"AUserMayChangeTheAccessList",
                         L"O:BAD:P(A;;FA;;;BA)(A;;WD;;;S-1-5-21-1-2-3-1001)", false},
        MachineOwnedCase{"AuthenticatedUsersMayTakeIt", L"O:BAD:P(A;;FA;;;BA)(A;;WO;;;AU)", false},
        MachineOwnedCase{"GenericWriteForUsers", L"O:BAD:P(A;;FA;;;BA)(A;;GW;;;BU)", false},
        // No access list lets everyone do everything.
        MachineOwnedCase{"NoAccessList", L"O:BA", false},
        MachineOwnedCase{"NoOwner", L"D:P(A;;FA;;;BA)", false}),
    caseName<MachineOwnedCase>);

// A null access list, as SetSecurityDescriptorDacl makes one (Wine reads "D:NO_ACCESS_CONTROL"
// as an empty list, which lets nobody in).
TEST(MachineOwnedNullDacl, LetsEveryoneDoEverything) {
    SECURITY_DESCRIPTOR descriptor{};
    ASSERT_TRUE(::InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION));
    PSID administrators = nullptr;
    ASSERT_TRUE(::ConvertStringSidToSidW(L"BA", &administrators));
    ASSERT_TRUE(::SetSecurityDescriptorOwner(&descriptor, administrators, FALSE));
    ASSERT_TRUE(::SetSecurityDescriptorDacl(&descriptor, TRUE, nullptr, FALSE));
    EXPECT_FALSE(win32::isMachineOwned(&descriptor));
    ::LocalFree(administrators);
}

// Under Wine every file's owner is the user who runs it (S-1-5-21-0-0-0-1000), whatever the
// file, and Wine keeps no owner or access list a program sets: a file no administrator's, as
// one a user planted is. (A file the administrators own can't be made here: that case is the
// table's above.)
TEST_F(PlatformFiles, AFileOfTheUsersOwnIsNotTheMachines) {
    const std::string path = at("rds_dll.ini");
    writeFile(path, "[Numbers]\n9=876\n");
    ASSERT_TRUE(openRegularFile(path).valid());
    EXPECT_FALSE(openMachineFile(path).valid());
    EXPECT_EQ(errno, EPERM);
    EXPECT_FALSE(openMachineFile(at("missing.ini")).valid());
    EXPECT_EQ(errno, ENOENT);
    const std::string link = at("linked.ini");
    if (makeSymbolicLink(link, path, false)) {
        EXPECT_FALSE(openMachineFile(link).valid());
        EXPECT_EQ(errno, ELOOP);
    }
}

// ---- locks

TEST_F(PlatformFiles, ASecondHandleWaitsForTheLockOnlyItsBound) {
    const std::string path = at("rds_dll.ini.lock");
    constexpr FileOpening kLockFile{.access = FileAccess::ReadWrite, .create = true};
    EXPECT_FALSE(isLockHeld(path));  // no file yet
    UniqueHandle first = openRegularFile(path, kLockFile);
    const UniqueHandle second = openRegularFile(path, kLockFile);
    ASSERT_TRUE(first.valid() && second.valid());
    EXPECT_FALSE(isLockHeld(path));

    ASSERT_TRUE(lockWithin(first, 0ms));
    EXPECT_TRUE(isLockHeld(path));
    EXPECT_FALSE(lockWithin(second, 0ms));
    EXPECT_EQ(errno, EWOULDBLOCK);
    EXPECT_FALSE(lockWithin(second, 100ms));
    EXPECT_EQ(errno, EWOULDBLOCK);

    // Released while the second waits: it gets the lock.
    std::thread releaser([&first] {
        std::this_thread::sleep_for(50ms);
        first = UniqueHandle();
    });
    const bool locked = lockWithin(second, kGenerous);
    releaser.join();
    EXPECT_TRUE(locked);
    EXPECT_TRUE(isLockHeld(path));
}

// ---- folders

TEST_F(PlatformFiles, PrivateFolderIsMadeAndChecked) {
    const std::string folder = at("kem_rds");
    EXPECT_NE(privateFolderProblem(folder).find("is missing"), std::string::npos);
    EXPECT_EQ(makePrivateFolder(folder), "");
    EXPECT_TRUE(fs::is_directory(pathOf(folder)));
    EXPECT_EQ(makePrivateFolder(folder), "") << "an existing folder is accepted";
    // The user may use what is made in it.
    EXPECT_TRUE(replaceFileAtomically(folder + "\\encoder.lock", "", Durability::Cached));

    const std::string file = at("plain");
    writeFile(file, "x");
    EXPECT_NE(makePrivateFolder(file).find("is not a folder"), std::string::npos);
    EXPECT_NE(makePrivateFolder(at("no\\kem_rds")).find("cannot make"), std::string::npos);
}

// ---- paths

// Sets (or with null, removes) an environment variable for one test, putting it back after.
class ScopedEnvironment {
public:
    ScopedEnvironment(const wchar_t* name, const wchar_t* value) : name_(name) {
        wchar_t old[32768];
        const DWORD size = ::GetEnvironmentVariableW(name, old, 32768);
        if (size > 0 && size < 32768)
            old_ = std::wstring(old, size);
        ::SetEnvironmentVariableW(name, value);
    }
    ~ScopedEnvironment() { ::SetEnvironmentVariableW(name_, old_ ? old_->c_str() : nullptr); }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    const wchar_t* name_;
    std::optional<std::wstring> old_;
};

std::string environmentUtf8(const wchar_t* name) {
    wchar_t value[32768];
    const DWORD size = ::GetEnvironmentVariableW(name, value, 32768);
    return size > 0 && size < 32768 ? utf8Of(fs::path(std::wstring(value, size))) : std::string();
}

struct PathCase {
    const char* name;
    const wchar_t* rdsDllIni;  // null: not set
    const char* expected;      // null: under %APPDATA%
};

void PrintTo(const PathCase& c, std::ostream* out) {
    *out << c.name;
}

const PathCase kPathCases[] = {
    {"explicit", L"D:\\Станция\\rds_dll.ini", "D:\\Станция\\rds_dll.ini"},
    {"empty", L"", nullptr},
    {"unset", nullptr, nullptr},
};

class SettingsFilePath : public ::testing::TestWithParam<PathCase> {};

TEST_P(SettingsFilePath, HonoursRdsDllIniElseAppData) {
    const PathCase& c = GetParam();
    const ScopedEnvironment environment(L"RDS_DLL_INI", c.rdsDllIni);
    const std::string path = settingsFilePath();
    if (c.expected) {
        EXPECT_EQ(path, c.expected);
        return;
    }
    const std::string appData = environmentUtf8(L"APPDATA");
    ASSERT_FALSE(appData.empty());
    EXPECT_EQ(path, appData + "\\kem_rds\\rds_dll.ini");
}

INSTANTIATE_TEST_SUITE_P(Cases, SettingsFilePath, ::testing::ValuesIn(kPathCases),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(EmulatorPaths, LieInTheUsersLocalAppData) {
    const std::string local = environmentUtf8(L"LOCALAPPDATA");
    ASSERT_FALSE(local.empty());
    EXPECT_EQ(emulatorLinkDir(), local + "\\kem_rds");
    EXPECT_EQ(defaultEmulatorLink(), local + "\\kem_rds\\encoder");
    EXPECT_EQ(emulatorLockPath(defaultEmulatorLink()), local + "\\kem_rds\\encoder.lock");
}

// ---- loadedFunction

TEST(LoadedFunction, FindsWhatALoadedModuleExportsAndNothingElse) {
    EXPECT_EQ(loadedFunction("kemPlatformTestExport"),
              reinterpret_cast<void*>(&kemPlatformTestExport));
    // kernel32.dll, found by walking the process's modules.
    EXPECT_EQ(loadedFunction("GetTickCount64"),
              reinterpret_cast<void*>(
                  ::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "GetTickCount64")));
    EXPECT_EQ(loadedFunction("kemNoSuchFunctionAnywhere"), nullptr);
    EXPECT_EQ(loadedFunction(""), nullptr);
}

// ---- StopSignal
//
// A console event (Ctrl+C) is raised only when the program has a console to raise it in; the
// event itself, set as the console handler sets it, is what the rest of the program sees.

TEST(StopSignal, ARequestIsTakenOnceAndWaitedFor) {
    StopSignal stop;
    const HANDLE event = reinterpret_cast<HANDLE>(stop.waitHandle());
    ASSERT_NE(stop.waitHandle(), kNoHandle);
    EXPECT_EQ(::WaitForSingleObject(event, 0), static_cast<DWORD>(WAIT_TIMEOUT));
    EXPECT_FALSE(stop.takeRequest());
    EXPECT_FALSE(stop.waitFor(20ms));

    ASSERT_TRUE(::SetEvent(event));
    ASSERT_TRUE(::SetEvent(event));
    EXPECT_TRUE(stop.takeRequest());
    EXPECT_FALSE(stop.takeRequest()) << "two requests before a look are one";
    EXPECT_EQ(::WaitForSingleObject(event, 0), static_cast<DWORD>(WAIT_TIMEOUT));

    std::thread requester([event] {
        std::this_thread::sleep_for(20ms);
        ::SetEvent(event);
    });
    const bool came = stop.waitFor(kGenerous);
    requester.join();
    EXPECT_TRUE(came);
    EXPECT_FALSE(stop.takeRequest());
}

TEST(StopSignal, OnlyOneAtATime) {
    {
        const StopSignal first;
        EXPECT_THROW(StopSignal second, std::logic_error);
    }
    const StopSignal again;
    EXPECT_NE(again.waitHandle(), kNoHandle);
}

TEST(StopSignal, CtrlBreakOfTheConsoleIsARequest) {
    StopSignal stop;
    // Under Wine without a display there is none, and AllocConsole() fails too.
    if (!::GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, 0))
        GTEST_SKIP() << "no console to raise Ctrl+Break in (GenerateConsoleCtrlEvent error "
                     << ::GetLastError() << ")";
    EXPECT_TRUE(stop.waitFor(kGenerous));
}

}  // namespace
