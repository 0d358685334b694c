#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

#include "paths.h"

namespace kem::platform {
namespace {

std::string envOrEmpty(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

std::string homeDir() {
    std::string home = envOrEmpty("HOME");
    if (!home.empty())
        return home;
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir)
        return pw->pw_dir;
    return "/";
}

}  // namespace

std::string settingsFilePath() {
    if (std::string explicitPath = envOrEmpty("RDS_DLL_INI"); !explicitPath.empty())
        return explicitPath;
    std::string config = envOrEmpty("XDG_CONFIG_HOME");
    // XDG: a relative XDG_CONFIG_HOME is invalid and must be ignored.
    if (config.empty() || config.front() != '/')
        config = homeDir() + "/.config";
    return config + "/kem_rds/rds_dll.ini";
}

std::vector<std::string> defaultSettingsFilePaths() {
    if (!envOrEmpty("RDS_DLL_INI").empty())
        return {};
    std::string folders = envOrEmpty("XDG_CONFIG_DIRS");
    if (folders.empty())
        folders = "/etc/xdg";
    std::vector<std::string> paths;
    std::size_t start = 0;
    while (start <= folders.size()) {
        std::size_t end = folders.find(':', start);
        if (end == std::string::npos)
            end = folders.size();
        std::string folder = folders.substr(start, end - start);
        // XDG: relative folders are invalid and must be ignored.
        if (!folder.empty() && folder.front() == '/') {
            while (folder.size() > 1 && folder.back() == '/')
                folder.pop_back();
            paths.push_back((folder == "/" ? std::string() : folder) + "/kem_rds/rds_dll.ini");
        }
        start = end + 1;
    }
    return paths;
}

std::string emulatorLinkDir() {
    std::string runtime = envOrEmpty("XDG_RUNTIME_DIR");
    if (!runtime.empty() && runtime.front() == '/')
        return runtime + "/kem_rds";
    return "/tmp/kem_rds-" + std::to_string(getuid());
}

std::string defaultEmulatorLink() {
    return emulatorLinkDir() + "/encoder";
}

std::string emulatorLockPath(const std::string& link) {
    return link + ".lock";
}

}  // namespace kem::platform
