// Where KEM_RDS keeps its files on Windows: the settings roam with the user's profile
// (%APPDATA%); what belongs to this machine alone goes to %LOCALAPPDATA%; the system-wide
// default settings lie in %ProgramData%.

// <windows.h> before the headers that build on it.
// clang-format off
#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>
// clang-format on

#include <string>
#include <vector>

#include "paths.h"
#include "win32_support.h"

namespace kem::platform {
namespace {

// The environment variable `name` as UTF-8; empty when it is not set. Read in UTF-16: the C
// runtime's getenv gives the ANSI code page, which can't hold every user's folder name.
std::string environment(const wchar_t* name) {
    std::wstring value(MAX_PATH, L'\0');
    for (int attempt = 0; attempt < 3; ++attempt) {
        const DWORD needed =
            ::GetEnvironmentVariableW(name, value.data(), static_cast<DWORD>(value.size()));
        if (needed == 0)
            return {};
        if (needed < value.size()) {
            value.resize(needed);
            return win32::utf8Of(value);
        }
        // Too small: `needed` counts the terminating null. The value may grow meanwhile.
        value.resize(needed);
    }
    return {};
}

// The user's known folder `id` as UTF-8, else the environment variable `fallback`, else the
// current folder (".") so that a path is always relative to something.
std::string knownFolder(const KNOWNFOLDERID& id, const wchar_t* fallback) {
    PWSTR path = nullptr;
    std::string folder;
    if (SUCCEEDED(::SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &path)) && path)
        folder = win32::utf8Of(path);
    ::CoTaskMemFree(path);
    if (folder.empty())
        folder = environment(fallback);
    return folder.empty() ? std::string(".") : folder;
}

}  // namespace

std::string settingsFilePath() {
    if (std::string explicitPath = environment(L"RDS_DLL_INI"); !explicitPath.empty())
        return explicitPath;
    return knownFolder(FOLDERID_RoamingAppData, L"APPDATA") + "\\kem_rds\\rds_dll.ini";
}

std::vector<std::string> defaultSettingsFilePaths() {
    if (!environment(L"RDS_DLL_INI").empty())
        return {};
    PWSTR path = nullptr;
    std::string folder;
    if (SUCCEEDED(::SHGetKnownFolderPath(FOLDERID_ProgramData, KF_FLAG_DEFAULT, nullptr, &path)) &&
        path)
        folder = win32::utf8Of(path);
    ::CoTaskMemFree(path);
    if (folder.empty())
        folder = environment(L"ProgramData");
    // No folder of the machine's own: no default file, rather than one relative to the current
    // folder.
    if (folder.empty())
        return {};
    return {folder + "\\kem_rds\\rds_dll.ini"};
}

// No encoder emulator runs on Windows (it needs a pseudo-terminal); these name where its link
// would live, the user's local application data, so that a caller that asks gets a path of the
// user's own, in which no link is ever found.
std::string emulatorLinkDir() {
    return knownFolder(FOLDERID_LocalAppData, L"LOCALAPPDATA") + "\\kem_rds";
}

std::string defaultEmulatorLink() {
    return emulatorLinkDir() + "\\encoder";
}

std::string emulatorLockPath(const std::string& link) {
    return link + ".lock";
}

}  // namespace kem::platform
