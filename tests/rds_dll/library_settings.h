// Points the encoder library at a fresh settings file in a test's folder whose port (string
// setting 1) is `port`; further sections are appended as text. Closes the port and forgets
// the file at the end.
#pragma once

#include <string>

#include "rds_dll.h"
#include "scoped_env.h"
#include "temp_dir.h"

namespace kem::test {

class LibrarySettings {
public:
    explicit LibrarySettings(const TempDir& dir, const std::string& port = {})
        : path_(dir.file("rds_dll.ini")), env_("RDS_DLL_INI", path_) {
        if (!port.empty())
            SaveStIniFile(port.c_str(), 1);
    }
    ~LibrarySettings() { ClosePortRDS(); }
    LibrarySettings(const LibrarySettings&) = delete;
    LibrarySettings& operator=(const LibrarySettings&) = delete;

    [[nodiscard]] const std::string& path() const { return path_; }
    // Adds lines written by hand, such as a section.
    void append(const std::string& text) const { writeFile(path_, readFile(path_) + text); }

private:
    std::string path_;
    ScopedEnv env_;
};

}  // namespace kem::test
