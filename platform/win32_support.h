// What the Windows files of the platform share, included by them alone: Windows errors as
// errno values (our headers report failures through errno, as on POSIX), and UTF-8 paths as the
// UTF-16 that the wide Win32 calls take.
#pragma once

#include <windows.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kem::platform::win32 {

// The errno value nearest to Windows error `error`; EIO for one with no nearer meaning.
inline int errnoOf(DWORD error) {
    switch (error) {
        case ERROR_SUCCESS:
            return 0;
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_DRIVE:
        case ERROR_BAD_NETPATH:
        case ERROR_BAD_NET_NAME:
        case ERROR_MOD_NOT_FOUND:
        case ERROR_PROC_NOT_FOUND:
        case ERROR_ENVVAR_NOT_FOUND:
            return ENOENT;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_PRIVILEGE_NOT_HELD:
        case ERROR_CURRENT_DIRECTORY:
        case ERROR_UNABLE_TO_REMOVE_REPLACED:
            return EACCES;
        case ERROR_LOCK_VIOLATION:
        case ERROR_IO_PENDING:
            return EWOULDBLOCK;
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS:
            return EEXIST;
        case ERROR_CANT_RESOLVE_FILENAME:
            return ELOOP;
        case ERROR_INVALID_PARAMETER:
        case ERROR_INVALID_NAME:
        case ERROR_BAD_PATHNAME:
        case ERROR_NO_UNICODE_TRANSLATION:
        case ERROR_INVALID_FUNCTION:
            return EINVAL;
        case ERROR_DIRECTORY:
            return ENOTDIR;
        case ERROR_DIR_NOT_EMPTY:
            return ENOTEMPTY;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            return ENOSPC;
        case ERROR_NOT_ENOUGH_MEMORY:
        case ERROR_OUTOFMEMORY:
            return ENOMEM;
        case ERROR_TOO_MANY_OPEN_FILES:
            return EMFILE;
        case ERROR_WRITE_PROTECT:
            return EROFS;
        case ERROR_INVALID_HANDLE:
            return EBADF;
        case ERROR_BROKEN_PIPE:
        case ERROR_NO_DATA:
            return EPIPE;
        case ERROR_NOT_SAME_DEVICE:
            return EXDEV;
        case ERROR_FILENAME_EXCED_RANGE:
            return ENAMETOOLONG;
        case ERROR_TIMEOUT:
        case WAIT_TIMEOUT:
            return ETIMEDOUT;
        case ERROR_OPERATION_ABORTED:
            return EINTR;
        case ERROR_NOT_SUPPORTED:
            return ENOTSUP;
        default:
            return EIO;
    }
}

// Sets errno from the calling thread's last Windows error.
inline void errnoFromLastError() {
    errno = errnoOf(::GetLastError());
}

// `utf8` as UTF-16; none (errno EINVAL) when it is not valid UTF-8 or is too long.
inline std::optional<std::wstring> wideOf(std::string_view utf8) {
    if (utf8.empty())
        return std::wstring();
    if (utf8.size() > static_cast<std::size_t>(INT_MAX)) {
        errno = EINVAL;
        return std::nullopt;
    }
    const int bytes = static_cast<int>(utf8.size());
    const int units =
        ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), bytes, nullptr, 0);
    if (units <= 0) {
        errno = EINVAL;
        return std::nullopt;
    }
    std::wstring wide(static_cast<std::size_t>(units), L'\0');
    ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), bytes, wide.data(), units);
    return wide;
}

// `wide` as UTF-8; an unpaired surrogate becomes U+FFFD.
inline std::string utf8Of(std::wstring_view wide) {
    if (wide.empty() || wide.size() > static_cast<std::size_t>(INT_MAX))
        return {};
    const int units = static_cast<int>(wide.size());
    const int bytes =
        ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), units, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0)
        return {};
    std::string utf8(static_cast<std::size_t>(bytes), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), units, utf8.data(), bytes, nullptr, nullptr);
    return utf8;
}

// Whether a file or folder with the security descriptor `descriptor` (its owner and DACL) can
// only have been written by the system's administrators: its owner is Administrators, SYSTEM or
// TrustedInstaller, and no access entry lets anyone else write its data (add to a folder or
// remove from it), its access list or its owner, or delete it (openMachineFile(), and the
// installer's helper for the folder it installs to). Implemented in files_win32.cpp.
[[nodiscard]] bool isMachineOwned(PSECURITY_DESCRIPTOR descriptor);

// A HANDLE as our NativeHandle and back.
inline std::uintptr_t nativeOf(HANDLE handle) {
    return reinterpret_cast<std::uintptr_t>(handle);
}
inline HANDLE handleOf(std::uintptr_t native) {
    return reinterpret_cast<HANDLE>(native);
}

}  // namespace kem::platform::win32
