// Handles on Windows: a file, pipe or event is a HANDLE that CloseHandle closes; a socket is a
// SOCKET that only closesocket may close.
#include <windows.h>
#include <winsock2.h>

#include <algorithm>
#include <cerrno>

#include "unique_handle.h"
#include "win32_support.h"

namespace kem::platform {
namespace {

// WriteFile takes at most a DWORD of bytes a call.
constexpr std::size_t kMostPerWrite = 1u << 30;

}  // namespace

// errno and the last Windows error are kept: an owner that goes out of scope on a failure path
// must not hide the failure's cause from the caller.
void closeHandle(NativeHandle handle, HandleKind kind) noexcept {
    // Some calls (CreateEventW) fail with a null handle rather than INVALID_HANDLE_VALUE.
    if (handle == kNoHandle || (kind == HandleKind::File && handle == 0))
        return;
    const int savedErrno = errno;
    const DWORD savedError = ::GetLastError();
    if (kind == HandleKind::Socket)
        ::closesocket(static_cast<SOCKET>(handle));
    else
        ::CloseHandle(win32::handleOf(handle));
    ::SetLastError(savedError);
    errno = savedErrno;
}

// For files and pipes; a socket is written with send().
bool writeAll(NativeHandle handle, std::string_view data) {
    while (!data.empty()) {
        const auto chunk = static_cast<DWORD>(std::min(data.size(), kMostPerWrite));
        DWORD written = 0;
        if (!::WriteFile(win32::handleOf(handle), data.data(), chunk, &written, nullptr)) {
            win32::errnoFromLastError();
            return false;
        }
        // A handle to a full pipe in non-blocking mode takes nothing; trying again would spin.
        if (written == 0) {
            errno = EWOULDBLOCK;
            return false;
        }
        data.remove_prefix(written);
    }
    return true;
}

}  // namespace kem::platform
