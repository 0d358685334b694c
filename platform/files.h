// Opening files in folders that another user may share: no link at the path is followed, nothing
// but a regular file is opened (a FIFO or a device would block or act on the open), and a
// lock is waited for only so long.
//
// Each open returns the file's handle (not inherited by child programs, blocking), or no handle
// with errno set: ELOOP when the path is a link, EINVAL when it is something other than a
// regular file, EPERM for another user's file in a shared folder; openFailure() says which for a
// message.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "unique_handle.h"

namespace kem::platform {

enum class FileAccess : std::uint8_t { Read, Write, ReadWrite };

// Who may use a file that an open creates: the user's default for new files (on POSIX 0666 less
// the umask), or the user alone.
enum class NewFileMode : std::uint8_t { UserDefault, Private };

struct FileOpening {
    FileAccess access = FileAccess::Read;
    bool create = false;
    bool append = false;
    bool truncate = false;
    NewFileMode mode = NewFileMode::UserDefault;
};

// Opens the regular file at `path` as `how` asks. `truncate` empties the file only once it is
// known to be a regular file. With `create`, an existing file of another user in a sticky folder
// that others may write (/tmp) is refused, as the kernel's protected_regular rule does: someone
// may have planted it there.
[[nodiscard]] UniqueHandle openRegularFile(const std::string& path, const FileOpening& how = {});

// The path that `path` names once the links at it are followed, each only when it belongs to
// the user or to root, as the kernel's protected_symlinks rule does in /tmp: a link that another
// user planted could point at any file the user may read or write. Nothing (errno EACCES for
// another user's link, ELOOP for too many links) when a link is not followed.
[[nodiscard]] std::optional<std::string> trustedLinkTarget(const std::string& path);

// Opens the regular file at `path` for reading as settings that every user of the machine may
// take for the machine's own: a file that only the system's administrators can have written.
// On Windows: no link or other reparse point at the path, owned by Administrators, SYSTEM or
// TrustedInstaller, and nobody else allowed to write it, change its access list or owner, or
// delete it. On POSIX: a link followed only as trustedLinkTarget() follows one, owned by root or
// by the user, and writable by no other user (by its group only when that is root's or the
// user's). No handle (errno EPERM) for a file that fails the check, as openRegularFile() for
// the rest.
[[nodiscard]] UniqueHandle openMachineFile(const std::string& path);

// The rest of the open regular file `file`, read to its end (a regular file ends: the read is
// bounded by its size); none when a read fails (errno says why).
[[nodiscard]] std::optional<std::string> readToEnd(const UniqueHandle& file);

// True when `path` itself (a link is not followed) is a regular file that the user may read.
[[nodiscard]] bool isReadableRegularFile(const std::string& path);

// True when `path` itself (a link is not followed) is a regular file of the user's own, that the
// user may remove without taking another user's file away. On POSIX the file's owner is the
// effective user; on Windows, where who may remove a file is its folder's ACL's business, it is
// a regular file that is no link.
[[nodiscard]] bool isOwnRegularFile(const std::string& path);

// Why the open file `file` is not the user's alone, for a message: on POSIX another owner, or
// any access for its group or others; empty when it is. On Windows the file's ACL is not read
// (as for folders, privateFolderProblem()): empty.
[[nodiscard]] std::string privateFileProblem(const UniqueHandle& file);

// Why openRegularFile() failed with `error`, in words for a message.
[[nodiscard]] std::string openFailure(int error);

// Which file a path names, and which version of it, without reading it: the same file keeps
// `device` and `inode` (on POSIX the device and inode numbers); a write moves `size` or the
// times.
struct FileIdentity {
    using Time = std::chrono::sys_time<std::chrono::nanoseconds>;

    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t size = 0;
    Time modified{};
    // The last change of the file's content or status (a rename, a new owner, a mode).
    Time changed{};

    bool operator==(const FileIdentity&) const = default;
};

// The identity of the regular file at `path` itself (a link is not followed); none when there is
// no such file or it is something else.
[[nodiscard]] std::optional<FileIdentity> regularFileIdentity(const std::string& path);
// The identity of the open file `file`; none when the system can't tell (errno says why).
[[nodiscard]] std::optional<FileIdentity> fileIdentity(const UniqueHandle& file);

// A replacement is written beside the file as <name>.saving-XXXXXX, then renamed over it.
inline constexpr const char* kReplacingInfix = ".saving-";

enum class Durability : bool { Cached, Synced };

// Replaces the file at `path` (no link) with `content`: written to a unique file beside it,
// then renamed over it, so that a reader finds the old file or the new one, whole, and a link
// planted at any temporary name is never written through. The new file keeps the old one's
// owner (when the user may give it away), group and mode; a first file gets the user's default
// mode. Synced: the data and the rename reach the disk before it returns. `written`, when
// given, gets the new file's identity. False with errno set, the old file untouched, when
// it fails.
bool replaceFileAtomically(const std::string& path, std::string_view content, Durability durability,
                           FileIdentity* written = nullptr);

// Takes an exclusive lock on the whole of `file`, trying until `bound` has passed (a zero bound
// tries once). False (errno EWOULDBLOCK) when another holder kept it all that time. The lock
// goes with the last handle to the open file.
[[nodiscard]] bool lockWithin(const UniqueHandle& file, std::chrono::milliseconds bound);

// True when some process holds a lock on the regular file at `path`; false when nobody does,
// or there is no such file.
[[nodiscard]] bool isLockHeld(const std::string& path);

// Makes the folder `path` (the user's alone) when it is missing and checks that it is private: a
// real folder, not a link, owned by the user and writable by nobody else. Empty when it is;
// otherwise why not, for a message to the user.
[[nodiscard]] std::string makePrivateFolder(const std::string& path);
// The same check without making the folder; a missing folder fails it.
[[nodiscard]] std::string privateFolderProblem(const std::string& path);

}  // namespace kem::platform
