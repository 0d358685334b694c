/*
 * Opens a terminal device in raw mode and exchanges bytes with it until the object goes and closes
 * it. Both writes end in one call that must take everything, and readByte() is a read() of one
 * byte, so the deadline handling lives in read() alone.
 */
#include "port_client.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace kem::test {

PortClient::PortClient(const std::string& path, bool exclusive)
    : fd_(::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC)) {
    if (fd_ < 0)
        throw std::runtime_error("cannot open " + path);
    termios settings{};
    tcgetattr(fd_, &settings);
    cfmakeraw(&settings);
    tcsetattr(fd_, TCSANOW, &settings);
    tcflush(fd_, TCIOFLUSH);
    // From here on, further opens of the device fail with EBUSY for unprivileged processes; this
    // descriptor keeps working.
    if (exclusive)
        ::ioctl(fd_, TIOCEXCL);
}

PortClient::~PortClient() {
    ::close(fd_);
}

void PortClient::write(const std::vector<std::uint8_t>& bytes) const {
    write(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

void PortClient::write(std::string_view bytes) const {
    // A short write isn't continued: the bytes already taken stay on the line when this throws.
    if (::write(fd_, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
        throw std::runtime_error("the port took fewer bytes than written");
}

std::optional<std::uint8_t> PortClient::readByte(std::chrono::milliseconds timeout) const {
    const std::string byte = read(1, timeout);
    if (byte.empty())
        return std::nullopt;
    return static_cast<std::uint8_t>(byte[0]);
}

std::string PortClient::read(std::size_t count, std::chrono::milliseconds timeout) const {
    using Clock = std::chrono::steady_clock;
    // One deadline covers the whole read: with 100 ms and a byte every 60 ms, only the first is
    // returned.
    const auto deadline = Clock::now() + timeout;
    std::string got;
    while (got.size() < count) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        pollfd p{fd_, POLLIN, 0};
        // Tested before poll(), which would wait forever on a negative timeout.
        if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) != 1)
            break;
        // Never asks for more than is still missing, so later bytes stay on the line for the next
        // read.
        char buffer[512];
        const ssize_t n = ::read(
            fd_, buffer, count - got.size() < sizeof buffer ? count - got.size() : sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got.append(buffer, static_cast<std::size_t>(n));
    }
    return got;
}

}  // namespace kem::test
