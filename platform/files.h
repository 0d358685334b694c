// Opening files in folders that another user may share: no link at the path is followed, nothing
// but a regular file is opened (a FIFO or a device would block or act on the open), and a
// lock is waited for only so long.
//
// Each returns a file descriptor (close-on-exec, blocking) or -1 with errno set: ELOOP when the
// path is a link, EINVAL when it is something other than a regular file, EPERM for another
// user's file in a shared folder; openFailure() says which for a message.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace kem::platform {

// Opens the regular file at `path` with `flags` (O_RDONLY, O_WRONLY or O_RDWR, with O_CREAT,
// O_APPEND, O_TRUNC as wanted). A new file gets `mode` less the umask. O_TRUNC truncates only
// once the file is known to be a regular file. With O_CREAT, an existing file of another user in
// a sticky folder that others may write (/tmp) is refused, as the kernel's protected_regular
// rule does: someone may have planted it there.
[[nodiscard]] int openRegularFile(const std::string& path, int flags, mode_t mode = 0666);

// The path that `path` names once the links at it are followed, each only when it belongs to
// the user or to root, as the kernel's protected_symlinks rule does in /tmp: a link that another
// user planted could point at any file the user may read or write. Nothing (errno EACCES for
// another user's link, ELOOP for too many links) when a link is not followed.
[[nodiscard]] std::optional<std::string> trustedLinkTarget(const std::string& path);

// Why openRegularFile() failed with `error`, in words for a message.
[[nodiscard]] std::string openFailure(int error);

// Creates a new file named `pathTemplate` with its last six characters ("XXXXXX") replaced
// by a unique choice, which it writes back into `pathTemplate`. Unlike mkstemp the file's
// mode is 0666 less the umask, as for any new file of the user.
[[nodiscard]] int createUniqueFile(std::string& pathTemplate);

// A replacement is written beside the file as <name>.saving-XXXXXX, then renamed over it.
inline constexpr const char* kReplacingInfix = ".saving-";

enum class Durability : bool { Cached, Synced };

// Replaces the file at `path` (no link) with `content`: written to a unique file beside it,
// then renamed over it, so that a reader finds the old file or the new one, whole, and a link
// planted at any temporary name is never written through. The new file keeps the old one's
// owner (when the user may give it away), group and mode; a first file gets 0666 less the
// umask. Synced: the data and the rename reach the disk before it returns. `written`, when
// given, gets the new file's status. False with errno set, the old file untouched, when
// it fails.
bool replaceFileAtomically(const std::string& path, std::string_view content, Durability durability,
                           struct stat* written = nullptr);

// Takes an exclusive flock on `fd`, trying until `bound` has passed. False (errno
// EWOULDBLOCK) when another holder kept it all that time.
[[nodiscard]] bool lockWithin(int fd, std::chrono::milliseconds bound);

// True when some process holds a flock on the regular file at `path`; false when nobody does,
// or there is no such file.
[[nodiscard]] bool isLockHeld(const std::string& path);

// Makes the folder `path` (mode 0700) when it is missing and checks that it is private: a
// real folder, not a link, owned by the user and writable by nobody else. Empty when it is;
// otherwise why not, for a message to the user.
[[nodiscard]] std::string makePrivateFolder(const std::string& path);
// The same check without making the folder; a missing folder fails it.
[[nodiscard]] std::string privateFolderProblem(const std::string& path);

}  // namespace kem::platform
