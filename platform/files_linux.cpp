// Files on Linux: getrandom() names the temporary files; flock() locks.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <thread>

#include "files.h"

namespace kem::platform {
namespace {

constexpr int kUniqueNameTries = 100;
// More links in a row than this are taken for a loop, as the kernel's own limit.
constexpr int kMaxLinks = 40;
constexpr std::size_t kUniqueChars = 6;
constexpr std::chrono::milliseconds kLockPoll{10};

UniqueHandle failWith(int error) {
    errno = error;
    return {};
}

int posixFlags(const FileOpening& how) {
    int flags = how.access == FileAccess::Read    ? O_RDONLY
                : how.access == FileAccess::Write ? O_WRONLY
                                                  : O_RDWR;
    if (how.create)
        flags |= O_CREAT;
    if (how.append)
        flags |= O_APPEND;
    return flags;
}

mode_t posixMode(NewFileMode mode) {
    return mode == NewFileMode::Private ? 0600 : 0666;
}

FileIdentity::Time timeOf(const timespec& time) {
    return FileIdentity::Time(std::chrono::seconds(time.tv_sec) +
                              std::chrono::nanoseconds(time.tv_nsec));
}

FileIdentity identityOf(const struct stat& info) {
    return FileIdentity{
        static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino),
        static_cast<std::uint64_t>(info.st_size), timeOf(info.st_mtim), timeOf(info.st_ctim)};
}

std::string parentFolder(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The kernel's protected_regular rule: in a sticky folder that others may write, a file
// opened with O_CREAT must be the opener's or the folder owner's.
bool plantedInSharedFolder(const std::string& path, const struct stat& file) {
    if (file.st_uid == ::geteuid())
        return false;
    struct stat folder {};
    if (::stat(parentFolder(path).c_str(), &folder) != 0)
        return true;
    return (folder.st_mode & S_ISVTX) != 0 && (folder.st_mode & (S_IWGRP | S_IWOTH)) != 0 &&
           file.st_uid != folder.st_uid;
}

// The new file of a replacement takes the old one's owner, group and mode, so that a save by
// root (or by a member of the file's group) leaves the file as its owner had it.
void takeOverOwnerAndMode(int fd, const std::string& path) {
    struct stat old {};
    if (::lstat(path.c_str(), &old) != 0 || !S_ISREG(old.st_mode))
        return;
    struct stat made {};
    if (::fstat(fd, &made) == 0 && (made.st_uid != old.st_uid || made.st_gid != old.st_gid)) {
        // Only root may give a file away; a group member may still keep the group.
        if (::fchown(fd, old.st_uid, old.st_gid) != 0)
            (void)::fchown(fd, static_cast<uid_t>(-1), old.st_gid);
    }
    // After fchown, which clears the set-id bits.
    (void)::fchmod(fd, old.st_mode & 07777);
}

}  // namespace

UniqueHandle openRegularFile(const std::string& path, const FileOpening& how) {
    struct stat before {};
    if (::lstat(path.c_str(), &before) == 0) {
        if (S_ISLNK(before.st_mode)) {
            errno = ELOOP;
            return {};
        }
        // Not even opened: opening a serial device alone raises its modem lines.
        if (!S_ISREG(before.st_mode)) {
            errno = EINVAL;
            return {};
        }
    }
    // O_NONBLOCK: a FIFO swapped in since the check must not hold the open up.
    UniqueHandle file(::open(path.c_str(),
                             posixFlags(how) | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC,
                             posixMode(how.mode)));
    if (!file.valid())
        return {};
    struct stat info {};
    if (::fstat(file.get(), &info) != 0)
        return {};
    if (!S_ISREG(info.st_mode))
        return failWith(EINVAL);
    // A file that was there before this open, not one it created.
    const bool existed = info.st_ino == before.st_ino && info.st_dev == before.st_dev;
    if (how.create && existed && plantedInSharedFolder(path, info))
        return failWith(EPERM);
    if (::fcntl(file.get(), F_SETFL, ::fcntl(file.get(), F_GETFL) & ~O_NONBLOCK) != 0)
        return {};
    if (how.truncate && ::ftruncate(file.get(), 0) != 0)
        return {};
    return file;
}

std::optional<FileIdentity> regularFileIdentity(const std::string& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return std::nullopt;
    return identityOf(info);
}

std::optional<FileIdentity> fileIdentity(const UniqueHandle& file) {
    struct stat info {};
    if (::fstat(file.get(), &info) != 0)
        return std::nullopt;
    return identityOf(info);
}

std::optional<std::string> trustedLinkTarget(const std::string& path) {
    namespace fs = std::filesystem;
    std::string current = path;
    for (int links = 0; links < kMaxLinks; ++links) {
        struct stat info {};
        if (::lstat(current.c_str(), &info) != 0 || !S_ISLNK(info.st_mode))
            return current;
        if (info.st_uid != ::geteuid() && info.st_uid != 0) {
            errno = EACCES;
            return std::nullopt;
        }
        std::error_code error;
        const fs::path target = fs::read_symlink(current, error);
        if (error) {
            errno = error.value();
            return std::nullopt;
        }
        current = target.is_absolute() ? target.string()
                                       : (fs::path(current).parent_path() / target).string();
    }
    errno = ELOOP;
    return std::nullopt;
}

UniqueHandle openMachineFile(const std::string& path) {
    const std::optional<std::string> target = trustedLinkTarget(path);
    if (!target)
        return {};
    UniqueHandle file = openRegularFile(*target);
    if (!file.valid())
        return file;
    struct stat info {};
    if (::fstat(file.get(), &info) != 0)
        return {};
    const bool trustedOwner = info.st_uid == 0 || info.st_uid == ::geteuid();
    // A group other than root's may hold other users.
    const bool othersMayWrite =
        (info.st_mode & S_IWOTH) != 0 || ((info.st_mode & S_IWGRP) != 0 && info.st_gid != 0);
    if (!trustedOwner || othersMayWrite)
        return failWith(EPERM);
    return file;
}

std::optional<std::string> readToEnd(const UniqueHandle& file) {
    std::string text;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(file.get(), buffer, sizeof buffer);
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

bool isReadableRegularFile(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
           ::access(path.c_str(), R_OK) == 0;
}

bool isOwnRegularFile(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::geteuid();
}

std::string privateFileProblem(const UniqueHandle& file) {
    struct stat info {};
    if (::fstat(file.get(), &info) != 0)
        return std::strerror(errno);
    if (info.st_uid != ::geteuid())
        return "it belongs to another user (uid " + std::to_string(info.st_uid) + ")";
    if ((info.st_mode & (S_IRWXG | S_IRWXO)) != 0)
        return "other users may read or write it (chmod 600 makes it yours alone)";
    return {};
}

std::string openFailure(int error) {
    switch (error) {
        case ELOOP:
            return "it is a symbolic link, which is not followed";
        case EINVAL:
            return "it is not a regular file";
        case EPERM:
            return "it belongs to another user and lies in a folder that others may write";
        default:
            return std::strerror(error);
    }
}

namespace {

// Creates a new file named `pathTemplate` with its last six characters ("XXXXXX") replaced
// by a unique choice, which it writes back into `pathTemplate`. Unlike mkstemp the file's
// mode is 0666 less the umask, as for any new file of the user.
int createUniqueFile(std::string& pathTemplate) {
    static constexpr char kChars[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    if (pathTemplate.size() < kUniqueChars) {
        errno = EINVAL;
        return -1;
    }
    const std::size_t at = pathTemplate.size() - kUniqueChars;
    for (int attempt = 0; attempt < kUniqueNameTries; ++attempt) {
        unsigned char random[kUniqueChars];
        if (::getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random))
            return -1;
        for (std::size_t i = 0; i < kUniqueChars; ++i)
            pathTemplate[at + i] = kChars[random[i] % (sizeof kChars - 1)];
        const int fd =
            ::open(pathTemplate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    errno = EEXIST;
    return -1;
}

}  // namespace

bool replaceFileAtomically(const std::string& path, std::string_view content, Durability durability,
                           FileIdentity* written) {
    const auto slash = path.find_last_of('/');
    const std::string folder = parentFolder(path);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    std::string temp = folder + "/" + name + kReplacingInfix + "XXXXXX";
    const int fd = createUniqueFile(temp);
    if (fd < 0)
        return false;
    takeOverOwnerAndMode(fd, path);
    bool ok = writeAll(fd, content) && (durability == Durability::Cached || ::fsync(fd) == 0);
    struct stat made {};
    ok = ::fstat(fd, &made) == 0 && ok;
    const int closed = ::close(fd);
    if (!ok || closed != 0 || ::rename(temp.c_str(), path.c_str()) != 0) {
        const int saved = errno;
        ::unlink(temp.c_str());
        errno = saved;
        return false;
    }
    if (durability == Durability::Synced) {
        if (const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
            ::fsync(dir);
            ::close(dir);
        }
    }
    if (written) {
        // The rename changes the file's ctime: its status is taken again, of the same file.
        struct stat now {};
        if (::lstat(path.c_str(), &now) == 0 && now.st_ino == made.st_ino &&
            now.st_dev == made.st_dev)
            *written = identityOf(now);
        else
            *written = identityOf(made);
    }
    return true;
}

bool lockWithin(const UniqueHandle& file, std::chrono::milliseconds bound) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    for (;;) {
        if (::flock(file.get(), LOCK_EX | LOCK_NB) == 0)
            return true;
        if (errno != EWOULDBLOCK && errno != EINTR)
            return false;
        if (std::chrono::steady_clock::now() >= deadline) {
            errno = EWOULDBLOCK;
            return false;
        }
        std::this_thread::sleep_for(kLockPoll);
    }
}

bool isLockHeld(const std::string& path) {
    // Closing the file at the end also drops the shared lock when it was taken.
    const UniqueHandle file = openRegularFile(path);
    return file.valid() && ::flock(file.get(), LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
}

std::string privateFolderProblem(const std::string& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0)
        return path + " is missing";
    if (S_ISLNK(info.st_mode))
        return path + " is a link, not a folder of its own";
    if (!S_ISDIR(info.st_mode))
        return path + " is not a folder";
    if (info.st_uid != ::geteuid())
        return path + " belongs to another user (uid " + std::to_string(info.st_uid) + ")";
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return path + " may be written by other users";
    return {};
}

std::string makePrivateFolder(const std::string& path) {
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        return "cannot make " + path + ": " + std::string(std::strerror(errno));
    return privateFolderProblem(path);
}

}  // namespace kem::platform
