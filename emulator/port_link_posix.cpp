#include "port_link_posix.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "files.h"
#include "paths.h"

namespace kem::emulator {
namespace {

constexpr mode_t kFolderMode = 0700;

[[noreturn]] void throwErrno(const std::string& what) {
    throw std::system_error(errno, std::generic_category(), what);
}

void makeFolders(const std::filesystem::path& folder) {
    if (folder.empty())
        return;
    struct stat info {};
    if (::stat(folder.c_str(), &info) == 0) {
        if (!S_ISDIR(info.st_mode))
            throw std::runtime_error(folder.string() + " is no folder");
        return;
    }
    makeFolders(folder.parent_path() == folder ? std::filesystem::path() : folder.parent_path());
    if (::mkdir(folder.c_str(), kFolderMode) != 0 && errno != EEXIST)
        throwErrno("mkdir " + folder.string());
}

std::string linkTarget(const std::string& path) {
    char buffer[4096];
    const ssize_t length = ::readlink(path.c_str(), buffer, sizeof buffer);
    if (length < 0)
        return {};
    return std::string(buffer, static_cast<std::size_t>(length));
}

// The lock that marks the link live, taken before the link is made: while another emulator
// holds it, that emulator's link is in use and is not replaced.
platform::UniqueHandle takeLinkLock(const std::string& link) {
    const std::string lockPath = platform::emulatorLockPath(link);
    platform::UniqueHandle lock =
        platform::openRegularFile(lockPath, {.access = platform::FileAccess::ReadWrite,
                                             .create = true,
                                             .mode = platform::NewFileMode::Private});
    if (!lock.valid())
        throwErrno("lock file " + lockPath);
    if (!platform::lockWithin(lock, std::chrono::milliseconds::zero())) {
        if (errno == EWOULDBLOCK)
            throw std::runtime_error("another emulator serves " + link + " (it holds " + lockPath +
                                     ")");
        throwErrno("flock " + lockPath);
    }
    return lock;
}

void makeLinkFolder(const std::filesystem::path& folder) {
    if (folder.lexically_normal() ==
        std::filesystem::path(platform::emulatorLinkDir()).lexically_normal()) {
        makeFolders(folder.parent_path());
        if (const std::string problem = platform::makePrivateFolder(folder.string());
            !problem.empty())
            throw std::runtime_error(problem + "; not putting the encoder's link there");
        return;
    }
    makeFolders(folder);
}

}  // namespace

PortLink::PortLink(std::string path, std::string target)
    : path_(std::move(path)), target_(std::move(target)) {
    makeLinkFolder(std::filesystem::path(path_).parent_path());
    lock_ = takeLinkLock(path_);
    struct stat info {};
    if (::lstat(path_.c_str(), &info) == 0 && !S_ISLNK(info.st_mode))
        throw std::runtime_error(path_ + " exists and is not a link; not replacing it");
    // Made under a private name and renamed over the old link, so that a client never finds
    // the path missing or half made.
    const std::string temporary = path_ + ".tmp" + std::to_string(::getpid());
    ::unlink(temporary.c_str());
    if (::symlink(target_.c_str(), temporary.c_str()) != 0)
        throwErrno("symlink " + temporary);
    if (::rename(temporary.c_str(), path_.c_str()) != 0) {
        const int error = errno;
        ::unlink(temporary.c_str());
        throw std::system_error(error, std::generic_category(), "rename to " + path_);
    }
}

PortLink::~PortLink() {
    if (linkTarget(path_) == target_)
        ::unlink(path_.c_str());
}

}  // namespace kem::emulator
