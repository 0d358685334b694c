#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>

#include "transport_posix.h"

namespace kem::emulator {

ReadEnd readAvailable(int fd, std::size_t room, std::vector<std::uint8_t>& bytes) {
    std::array<std::uint8_t, 4096> buffer{};
    std::size_t taken = 0;
    while (taken < room) {
        const ssize_t n = ::read(fd, buffer.data(), std::min(buffer.size(), room - taken));
        if (n > 0) {
            bytes.insert(bytes.end(), buffer.begin(), buffer.begin() + n);
            taken += static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            return ReadEnd::Drained;
        } else {
            return ReadEnd::Closed;
        }
    }
    return ReadEnd::Full;
}
namespace {

// How long to leave the master alone after it reported a hang-up or an error, instead of
// polling it again at once and spinning.
constexpr double kMasterBackoff = 0.1;

}  // namespace

PtyTransport::PtyTransport() : watch_(pty_.slavePath()) {}

void PtyTransport::preparePoll(pollfd* fds, bool readMore, double now) const {
    fds[0] = {watch_.fd(), POLLIN, 0};  // a negative fd is skipped by poll()
    fds[1] = {readMore && now >= masterPausedUntil_ ? pty_.masterFd() : -1, POLLIN, 0};
}

TransportEvents PtyTransport::afterPoll(const pollfd* fds, std::size_t room,
                                        std::vector<std::uint8_t>& bytes, double now) {
    TransportEvents events;
    if (fds[0].revents != 0 && watch_.takeCloses()) {
        pty_.resetSlave();
        events.clientClosed = true;
    }
    if (fds[1].revents == 0)
        return events;
    if ((fds[1].revents & POLLIN) == 0) {
        // POLLHUP, POLLERR or POLLNVAL without data: nothing to read, so wait a little instead
        // of being woken at once again.
        masterPausedUntil_ = now + kMasterBackoff;
        return events;
    }
    // EIO (or end of file) means no slave is open, which our own slave fd should prevent.
    if (readAvailable(pty_.masterFd(), room, bytes) == ReadEnd::Closed)
        masterPausedUntil_ = now + kMasterBackoff;
    return events;
}

std::optional<double> PtyTransport::nextWake(double now) const {
    if (masterPausedUntil_ > now)
        return masterPausedUntil_;
    return std::nullopt;
}

// One client at a time, on the one line: every answer is for whoever holds the port.
bool PtyTransport::send(std::span<const std::uint8_t> bytes, AnswerTarget /*target*/) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::write(pty_.masterFd(), bytes.data() + sent, bytes.size() - sent);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        // EAGAIN: the slave's input is full of answers nobody read.
        return false;
    }
    return true;
}

}  // namespace kem::emulator
