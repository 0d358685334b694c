/*
 * Gives tests a folder of their own that is removed with its object, a runtime folder for the
 * process, and whole-file reading and writing.
 */
#include "temp_dir.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace kem::test {

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kem_test_XXXXXX").string();
    // mkdtemp() replaces the X characters in place, so afterwards the pattern holds the real path.
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    // Passed to each file system call below so that errors don't throw out of the destructor.
    std::error_code ignored;
    // Folders a test made read-only must be writable again to be removed.
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ignored);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
        // Done before the iterator moves on, since moving on is what opens this folder.
        if (it->is_directory(ignored))
            std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, ignored);
    }
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(path_, ignored);
}

void ensureRuntimeDir() {
    if (std::getenv("XDG_RUNTIME_DIR"))
        return;
    // Made only when the variable is unset, and kept until the process exits.
    static const TempDir runtime;
    setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 0);
}

// A file that can't be opened reads as empty.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void writeFile(const std::string& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

}  // namespace kem::test
