// Draining a serial port on Windows: ClearCommError tells how many bytes the driver still
// holds. FlushFileBuffers would wait for them without a time limit, which a line held by flow
// control makes forever.
#include <windows.h>

#include <algorithm>
#include <thread>

#include "serial_drain.h"

namespace kem::rds {
namespace {

// The bytes the driver still has to send; 0 when the handle can't tell (no serial port).
DWORD queuedOutput(HANDLE port) {
    DWORD errors = 0;
    COMSTAT status{};
    if (!::ClearCommError(port, &errors, &status))
        return 0;
    return status.cbOutQue;
}

}  // namespace

bool drainOrDiscardOutput(std::intptr_t handle, std::int32_t baud,
                          std::chrono::milliseconds slack) {
    // NOLINTNEXTLINE(performance-no-int-to-ptr): the handle travels as an integer
    const HANDLE port = reinterpret_cast<HANDLE>(handle);
    if (port == INVALID_HANDLE_VALUE || port == nullptr)
        return true;
    const DWORD queued = queuedOutput(port);
    if (queued == 0)
        return true;
    const auto wireTime = timeOnLine(static_cast<std::size_t>(queued), baud);
    const auto deadline = std::chrono::steady_clock::now() + wireTime + slack;
    for (;;) {
        if (queuedOutput(port) == 0)
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ::PurgeComm(port, PURGE_TXABORT | PURGE_TXCLEAR);
    return false;
}

}  // namespace kem::rds
