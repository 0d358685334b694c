// A temporary folder for one test, removed with everything in it at the end.
#pragma once

#include <string>

namespace kem::test {

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    [[nodiscard]] const std::string& path() const { return path_; }
    [[nodiscard]] std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// Gives XDG_RUNTIME_DIR, when it is not set, a private folder of its own that is removed when
// the program ends: Qt wants one, and a test runner may give none.
void ensureRuntimeDir();

// Reads a whole file; empty when it can't be read.
std::string readFile(const std::string& path);
// Writes a whole file, replacing it.
void writeFile(const std::string& path, const std::string& content);

}  // namespace kem::test
