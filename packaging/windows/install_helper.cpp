// What the installer (installer.nsi) asks of the system's security, which NSIS can't read or set
// itself. Run from the installer's temporary folder, never installed:
//
//   install_helper.exe defaults FILE   is FILE the administrators' alone (openMachineFile())?
//                                      0 yes (kept, with an administrator's edits), 1 no file,
//                                      3 a file, link or anything else another user could have
//                                      put there (the installer puts it aside)
//   install_helper.exe folder DIR      makes DIR (made when missing) a folder only the
//                                      administrators may write, as Program Files is: 0 done;
//                                      3 refused, DIR holds files and other users may write it
//                                      (any of them could have put a DLL there that the
//                                      programs would load); 4 failed
//   install_helper.exe lock DIR        the access list of folder(), on a folder whatever it holds:
//                                      0 done, 4 failed
//
// The access list: SYSTEM and Administrators all rights, Users read and run, inherited by
// everything in the folder; the owner Administrators.
#include <windows.h>
// clang-format off
#include <apisetcconv.h>
#include <aclapi.h>
#include <sddl.h>
// clang-format on

#include <cerrno>
#include <cwchar>
#include <filesystem>
#include <memory>
#include <string>

#include "files.h"
#include "win32_support.h"

namespace {

namespace fs = std::filesystem;
using kem::platform::win32::isMachineOwned;

constexpr int kYes = 0;
constexpr int kMissing = 1;
constexpr int kUsage = 2;
constexpr int kRefused = 3;
constexpr int kFailed = 4;

constexpr wchar_t kAdministratorsOnly[] =
    L"O:BAD:PAI(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)";

struct LocalFreer {
    void operator()(void* memory) const { ::LocalFree(memory); }
};

int defaults(const std::wstring& file) {
    const std::string path = kem::platform::win32::utf8Of(file);
    if (kem::platform::openMachineFile(path).valid())
        return kYes;
    std::error_code error;
    return errno == ENOENT &&
                   fs::symlink_status(fs::path(file), error).type() == fs::file_type::not_found
               ? kMissing
               : kRefused;
}

int lock(const std::wstring& folder) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(
            kAdministratorsOnly, SDDL_REVISION_1, &descriptor, nullptr))
        return kFailed;
    const std::unique_ptr<void, LocalFreer> owned(descriptor);
    PSID owner = nullptr;
    PACL dacl = nullptr;
    BOOL present = FALSE;
    BOOL defaulted = FALSE;
    if (!::GetSecurityDescriptorOwner(descriptor, &owner, &defaulted) ||
        !::GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted))
        return kFailed;
    // Protected: nothing inherited from the folder above, which users may write. What the
    // folder holds inherits the new list.
    const DWORD status =
        ::SetNamedSecurityInfoW(const_cast<wchar_t*>(folder.c_str()), SE_FILE_OBJECT,
                                OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION |
                                    PROTECTED_DACL_SECURITY_INFORMATION,
                                owner, nullptr, dacl, nullptr);
    return status == ERROR_SUCCESS ? kYes : kFailed;
}

// Whether others than the administrators may write the folder itself (add, remove or change
// what it holds).
bool othersMayWrite(const std::wstring& folder) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    const DWORD status = ::GetNamedSecurityInfoW(
        folder.c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
        nullptr, nullptr, nullptr, nullptr, &descriptor);
    const std::unique_ptr<void, LocalFreer> owned(descriptor);
    return status != ERROR_SUCCESS || !isMachineOwned(descriptor);
}

int folder(const std::wstring& path) {
    std::error_code error;
    const fs::path dir(path);
    const fs::file_status status = fs::symlink_status(dir, error);
    if (status.type() == fs::file_type::not_found) {
        fs::create_directories(dir, error);
        if (error)
            return kFailed;
    } else if (status.type() != fs::file_type::directory) {
        return kRefused;  // a link (it could lead anywhere), a file
    } else if (!fs::is_empty(dir, error) && othersMayWrite(path)) {
        return kRefused;
    }
    return lock(path);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 3)
        return kUsage;
    const std::wstring command = argv[1];
    if (command == L"defaults")
        return defaults(argv[2]);
    if (command == L"folder")
        return folder(argv[2]);
    if (command == L"lock")
        return lock(argv[2]);
    return kUsage;
}
