// The stop signals on POSIX, turned into a readable pipe (the self-pipe trick).
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <stdexcept>
#include <system_error>

#include "stop_signal.h"

namespace kem::platform {
namespace {

constexpr std::array kStopSignals{SIGINT, SIGTERM};

// The handler can reach only what is global; -1 while no StopSignal exists.
volatile sig_atomic_t gWriteFd = -1;

// The handlers that were there before, put back by the destructor.
struct sigaction gPrevious[kStopSignals.size()];
bool gInstalled[kStopSignals.size()];

extern "C" void onSignal(int signal) {
    const int savedErrno = errno;
    const unsigned char byte = static_cast<unsigned char>(signal);
    // A full pipe already holds a pending stop request, so a failed write loses nothing.
    [[maybe_unused]] const ssize_t written = ::write(gWriteFd, &byte, 1);
    errno = savedErrno;
}

}  // namespace

StopSignal::StopSignal() {
    if (gWriteFd != -1)
        throw std::logic_error("only one StopSignal at a time");
    int fds[2];
    if (::pipe(fds) != 0)
        throw std::system_error(errno, std::generic_category(), "pipe");
    read_ = UniqueHandle(fds[0]);
    write_ = UniqueHandle(fds[1]);
    for (const int fd : fds) {
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    }
    gWriteFd = write_.get();

    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: a blocked call returns EINTR, and the loop looks again
    for (std::size_t i = 0; i < kStopSignals.size(); ++i)
        gInstalled[i] = ::sigaction(kStopSignals[i], &action, &gPrevious[i]) == 0;
}

StopSignal::~StopSignal() {
    for (std::size_t i = 0; i < kStopSignals.size(); ++i) {
        if (gInstalled[i])
            ::sigaction(kStopSignals[i], &gPrevious[i], nullptr);
    }
    gWriteFd = -1;
}

bool StopSignal::waitFor(std::chrono::milliseconds bound) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd watched{read_.get(), POLLIN, 0};
        const int ready =
            ::poll(&watched, 1, static_cast<int>(std::max<long long>(0, left.count())));
        if (ready > 0)
            return takeRequest();
        if (ready == 0 || errno != EINTR)
            return false;
    }
}

bool StopSignal::takeRequest() {
    bool requested = false;
    unsigned char buffer[64];
    for (;;) {
        const ssize_t n = ::read(read_.get(), buffer, sizeof buffer);
        if (n > 0) {
            requested = true;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        break;
    }
    return requested;
}

}  // namespace kem::platform
