// Draining a serial port on Linux: the TIOCOUTQ ioctl tells how many bytes it still holds.
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <thread>

#include "serial_drain.h"

namespace kem::rds {

bool drainOrDiscardOutput(std::intptr_t handle, std::int32_t baud,
                          std::chrono::milliseconds slack) {
    const int fd = static_cast<int>(handle);
    if (fd < 0)
        return true;
    // tcdrain() has no time limit, so poll the output queue instead. A pseudo-terminal
    // reports an empty queue at once: its bytes already wait on the other side, and
    // must not be flushed there.
    int queued = 0;
    if (::ioctl(fd, TIOCOUTQ, &queued) != 0 || queued <= 0)
        return true;
    const auto wireTime = timeOnLine(static_cast<std::size_t>(queued), baud);
    const auto deadline = std::chrono::steady_clock::now() + wireTime + slack;
    for (;;) {
        if (::ioctl(fd, TIOCOUTQ, &queued) != 0 || queued <= 0)
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ::tcflush(fd, TCOFLUSH);
    return false;
}

}  // namespace kem::rds
