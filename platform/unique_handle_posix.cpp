#include <unistd.h>

#include <cerrno>

#include "unique_handle.h"

namespace kem::platform {

// errno is kept: an owner that goes out of scope on a failure path must not hide the failure's
// cause from the caller.
void closeHandle(NativeHandle handle, HandleKind) noexcept {
    if (handle < 0)
        return;
    const int saved = errno;
    ::close(handle);
    errno = saved;
}

bool writeAll(NativeHandle handle, std::string_view data) {
    while (!data.empty()) {
        const ssize_t n = ::write(handle, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

}  // namespace kem::platform
