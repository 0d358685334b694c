#include "settings_store.h"

#include "ini_file.h"
#include "numbers.h"
#include "unique_fd.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <utility>

namespace kem::rds {
namespace {

namespace fs = std::filesystem;

// A save writes the new file beside the old one as <name>.saving-XXXXXX, then renames it.
constexpr const char* kSavingInfix = ".saving-";

using platform::UniqueFd;
using platform::writeAll;

// Saves go to the file a symlink points at, so that a linked settings file stays linked.
std::string resolvedPath(const std::string& path) {
    std::error_code error;
    if (fs::is_symlink(path, error)) {
        const fs::path target = fs::weakly_canonical(path, error);
        if (!error)
            return target.string();
    }
    return path;
}

bool replaceFileAtomically(const std::string& path, std::string_view content) {
    const fs::path target(path);
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");

    std::string temp = (folder / (target.filename().string() + kSavingInfix + "XXXXXX")).string();
    UniqueFd tempFd(::mkstemp(temp.data()));
    if (tempFd.get() < 0)
        return false;

    struct stat old {};
    const mode_t mode = ::stat(path.c_str(), &old) == 0 ? (old.st_mode & 07777) : 0644;
    const bool written = ::fchmod(tempFd.get(), mode) == 0 && writeAll(tempFd.get(), content) &&
                         ::fsync(tempFd.get()) == 0;
    const int closed = ::close(tempFd.release());
    if (!written || closed != 0 || ::rename(temp.c_str(), path.c_str()) != 0) {
        const int saved = errno;
        ::unlink(temp.c_str());
        errno = saved;
        return false;
    }
    // Make the rename itself durable.
    if (UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)); dir.get() >= 0)
        ::fsync(dir.get());
    return true;
}

// The file's text; empty when there is no file, nullopt when it exists but can't be read.
std::optional<std::string> readWholeFile(const std::string& path) {
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) {
        if (errno == ENOENT)
            return std::string();
        return std::nullopt;
    }
    std::string text;
    char buffer[8192];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n == 0)
            return text;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return std::nullopt;
        }
        text.append(buffer, static_cast<std::size_t>(n));
    }
}

// Temporary files that a save killed before its rename left beside the file. Called under the
// lock, when no other save can be writing one.
void removeLeftTemporaries(const fs::path& target) {
    const std::string prefix = target.filename().string() + kSavingInfix;
    std::error_code error;
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    for (const auto& entry : fs::directory_iterator(folder, error)) {
        const std::string name = entry.path().filename().string();
        // mkstemp's six characters after the infix.
        if (name.size() == prefix.size() + 6 && name.starts_with(prefix) &&
            entry.is_regular_file(error))
            fs::remove(entry.path(), error);
    }
}

}  // namespace

bool SettingsStore::readable() const {
    struct stat info {};
    return ::stat(path_.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
           ::access(path_.c_str(), R_OK) == 0;
}

IniDocument SettingsStore::load() const {
    return IniDocument(readWholeFile(path_).value_or(""));
}

std::string SettingsStore::readString(std::int32_t key) const {
    const auto raw = load().value(kStringsSection, std::to_string(key));
    return raw ? unquoteValue(*raw) : std::string();
}

std::int32_t SettingsStore::readNumber(std::int32_t key) const {
    const auto raw = load().value(kNumbersSection, std::to_string(key));
    return raw ? text::readWholeNumber(unquoteValue(*raw)).value_or(0) : 0;
}

std::optional<std::string> SettingsStore::readRaw(std::string_view section,
                                                  std::string_view key) const {
    const auto raw = load().value(section, key);
    if (!raw)
        return std::nullopt;
    return unquoteValue(*raw);
}

bool SettingsStore::saveString(std::int32_t key, std::string_view utf8) {
    return saveRaw(kStringsSection, std::to_string(key), quoteValue(utf8));
}

bool SettingsStore::saveNumber(std::int32_t key, std::int32_t value) {
    return saveRaw(kNumbersSection, std::to_string(key), std::to_string(value));
}

bool SettingsStore::saveRaw(std::string_view section, std::string_view key,
                            std::string_view rawValue) {
    const std::string target = resolvedPath(path_);
    std::error_code error;
    if (const fs::path folder = fs::path(target).parent_path(); !folder.empty()) {
        fs::create_directories(folder, error);
        if (error) {
            errno = error.value();
            return false;
        }
    }
    // The lock lives beside the file, not on it: the file itself is replaced by each
    // save, so a lock on it would guard an inode that is no longer the settings file.
    const std::string lockPath = target + ".lock";
    UniqueFd lock(::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
    if (lock.get() < 0)
        return false;
    while (::flock(lock.get(), LOCK_EX) != 0) {
        if (errno != EINTR)
            return false;
    }
    // Read, change and write under the lock, so that a save by another process
    // between our read and our write can't be lost.
    removeLeftTemporaries(target);
    // A file that exists but can't be read is not replaced: that would lose its settings.
    const std::optional<std::string> current = readWholeFile(target);
    if (!current)
        return false;
    IniDocument document(*current);
    document.setValue(section, key, rawValue);
    return replaceFileAtomically(target, document.text());
}

}  // namespace kem::rds
