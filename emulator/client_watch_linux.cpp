// inotify reports the opening and closing of any file, device nodes such as /dev/pts/N
// included; the emulator's own slave fd was opened before the watch and is never closed while
// it runs, so every close seen is a client's.
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "client_watch.h"

namespace kem::emulator {

ClientWatch::ClientWatch(const std::string& slavePath)
    : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    if (!fd_.valid())
        throw std::system_error(errno, std::generic_category(), "inotify_init1");
    if (inotify_add_watch(fd_.get(), slavePath.c_str(), IN_CLOSE_WRITE | IN_CLOSE_NOWRITE) < 0)
        throw std::system_error(errno, std::generic_category(), "inotify_add_watch " + slavePath);
}

bool ClientWatch::takeCloses() {
    // Aligned for struct inotify_event, as inotify(7) asks.
    alignas(inotify_event) char buffer[4096];
    bool closed = false;
    for (;;) {
        const ssize_t n = ::read(fd_.get(), buffer, sizeof buffer);
        if (n > 0) {
            closed = true;  // only close events are watched
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        break;
    }
    return closed;
}

}  // namespace kem::emulator
