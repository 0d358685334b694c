#include "signal_pipe_posix.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <system_error>

namespace kem::emulator {
namespace {

// The handler can reach only what is global; -1 while no SignalPipe exists.
volatile sig_atomic_t gWriteFd = -1;

extern "C" void onSignal(int signal) {
    const int savedErrno = errno;
    const unsigned char byte = static_cast<unsigned char>(signal);
    // A full pipe already holds a pending stop request, so a failed write loses nothing.
    [[maybe_unused]] const ssize_t written = ::write(gWriteFd, &byte, 1);
    errno = savedErrno;
}

}  // namespace

SignalPipe::SignalPipe(std::initializer_list<int> signals) {
    if (gWriteFd != -1)
        throw std::logic_error("only one SignalPipe at a time");
    int fds[2];
    if (::pipe(fds) != 0)
        throw std::system_error(errno, std::generic_category(), "pipe");
    read_ = platform::UniqueFd(fds[0]);
    write_ = platform::UniqueFd(fds[1]);
    for (const int fd : fds) {
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    }
    gWriteFd = write_.get();

    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: a blocked call returns EINTR, and the loop looks again
    for (const int signal : signals) {
        struct sigaction old {};
        if (::sigaction(signal, &action, &old) == 0)
            previous_.emplace_back(signal, old);
    }
}

SignalPipe::~SignalPipe() {
    for (const auto& [signal, old] : previous_)
        ::sigaction(signal, &old, nullptr);
    gWriteFd = -1;
}

std::optional<int> SignalPipe::take() {
    std::optional<int> first;
    unsigned char buffer[64];
    for (;;) {
        const ssize_t n = ::read(read_.get(), buffer, sizeof buffer);
        if (n > 0) {
            if (!first)
                first = buffer[0];
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        break;
    }
    return first;
}

}  // namespace kem::emulator
