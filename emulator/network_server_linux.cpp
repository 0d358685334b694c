// The network transports on Linux: accept4() and SOCK_CLOEXEC keep sockets from child programs.
#include "network_server_posix.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <stdexcept>
#include <system_error>

namespace kem::emulator {
namespace {

// Connections the kernel holds while the one served is still open.
constexpr int kBacklog = 4;
// The longest a datagram can be.
constexpr std::size_t kMaxDatagram = 65536;
// How long an answer may wait for room in a client's socket before it is given up.
constexpr int kSendTimeoutMs = 1000;

[[noreturn]] void throwErrno(const std::string& what) {
    throw std::system_error(errno, std::generic_category(), what);
}

// "HOST:PORT" of a socket address, numeric, an IPv6 host in brackets.
std::string describe(const sockaddr_storage& address, socklen_t length) {
    char host[NI_MAXHOST] = "?";
    char port[NI_MAXSERV] = "?";
    getnameinfo(reinterpret_cast<const sockaddr*>(&address), length, host, sizeof host, port,
                sizeof port, NI_NUMERICHOST | NI_NUMERICSERV);
    const std::string h = host;
    return (h.find(':') != std::string::npos ? "[" + h + "]" : h) + ":" + port;
}

ListenAddress boundAddress(int fd, NetworkProtocol protocol) {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throwErrno("getsockname");
    char host[NI_MAXHOST];
    char port[NI_MAXSERV];
    if (const int error =
            getnameinfo(reinterpret_cast<const sockaddr*>(&address), length, host, sizeof host,
                        port, sizeof port, NI_NUMERICHOST | NI_NUMERICSERV);
        error != 0)
        throw std::runtime_error(std::string("getnameinfo: ") + gai_strerror(error));
    return {protocol, host, static_cast<std::uint16_t>(std::stoul(port))};
}

platform::UniqueHandle bindSocket(const ListenAddress& address) {
    const bool tcp = address.protocol == NetworkProtocol::Tcp;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = tcp ? SOCK_STREAM : SOCK_DGRAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const std::string port = std::to_string(address.port);
    if (const int error = getaddrinfo(address.host.c_str(), port.c_str(), &hints, &found);
        error != 0)
        throw std::runtime_error("cannot resolve " + address.host + ": " + gai_strerror(error));
    const std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> owned(found, freeaddrinfo);
    platform::UniqueHandle fd(
        ::socket(found->ai_family, found->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                 found->ai_protocol),
        platform::HandleKind::Socket);
    if (!fd.valid())
        throwErrno("socket");
    const int on = 1;
    if (tcp)
        setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    // An IPv6 address means that address alone, not the IPv4 ones as well.
    if (found->ai_family == AF_INET6)
        setsockopt(fd.get(), IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
    if (::bind(fd.get(), found->ai_addr, found->ai_addrlen) != 0)
        throwErrno("bind " + formatListenAddress(address));
    if (tcp && ::listen(fd.get(), kBacklog) != 0)
        throwErrno("listen " + formatListenAddress(address));
    return fd;
}

// Writes all of `bytes` to a non-blocking socket, waiting at most kSendTimeoutMs for room.
bool sendAll(int fd, std::span<const std::uint8_t> bytes, const sockaddr_storage* to,
             socklen_t toLength) {
    std::size_t sent = 0;
    int waited = 0;
    while (sent < bytes.size()) {
        const ssize_t n = to ? ::sendto(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL,
                                        reinterpret_cast<const sockaddr*>(to), toLength)
                             : ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n >= 0) {
            sent += static_cast<std::size_t>(n);
            continue;
        }
        if (errno == EINTR)
            continue;
        if ((errno != EAGAIN && errno != EWOULDBLOCK) || waited >= kSendTimeoutMs)
            return false;
        constexpr int kStepMs = 50;
        pollfd p{fd, POLLOUT, 0};
        ::poll(&p, 1, kStepMs);
        waited += kStepMs;
    }
    return true;
}

class TcpTransport final : public NetworkTransport {
public:
    TcpTransport(platform::UniqueHandle socket, ListenAddress bound)
        : NetworkTransport(std::move(socket), std::move(bound)) {}

    void preparePoll(pollfd* fds, bool readMore, double /*now*/) const override {
        fds[0] = {socket_.get(), POLLIN, 0};
        // Hang-ups and errors are reported even when no reading is asked for.
        fds[1] = {client_.get(), static_cast<short>(readMore ? POLLIN : 0), 0};
    }

    TransportEvents afterPoll(const pollfd* fds, std::size_t room, std::vector<std::uint8_t>& bytes,
                              double /*now*/) override {
        TransportEvents events;
        if (fds[1].fd >= 0 && fds[1].revents != 0)
            readClient(fds[1].revents, room, bytes, events);
        if (fds[0].revents != 0)
            acceptClient(events);
        return events;
    }

    bool send(std::span<const std::uint8_t> bytes) override {
        if (!client_.valid()) {
            errno = ENOTCONN;
            return false;
        }
        return sendAll(client_.get(), bytes, nullptr, 0);
    }

private:
    void acceptClient(TransportEvents& events) {
        sockaddr_storage peer{};
        socklen_t length = sizeof peer;
        platform::UniqueHandle accepted(::accept4(socket_.get(), reinterpret_cast<sockaddr*>(&peer),
                                                  &length, SOCK_NONBLOCK | SOCK_CLOEXEC),
                                        platform::HandleKind::Socket);
        if (!accepted.valid())
            return;  // the connection went away before it was taken, or no descriptor is free
        const int on = 1;
        setsockopt(accepted.get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        std::string note = "CLIENT " + describe(peer, length) + " connected";
        if (client_.valid()) {
            note += ", replacing " + peer_;
            events.clientClosed = true;
        }
        client_ = std::move(accepted);
        peer_ = describe(peer, length);
        events.notes.push_back(std::move(note));
    }

    void readClient(short revents, std::size_t room, std::vector<std::uint8_t>& bytes,
                    TransportEvents& events) {
        // POLLHUP or POLLERR alone, the end of the stream or a failed connection: gone.
        const bool gone =
            (revents & POLLIN) == 0 || readAvailable(client_.get(), room, bytes) == ReadEnd::Closed;
        if (gone) {
            client_ = platform::UniqueHandle();
            events.clientClosed = true;
            events.notes.push_back("CLIENT " + peer_ + " closed");
        }
    }

    platform::UniqueHandle client_;
    std::string peer_;
};

class UdpTransport final : public NetworkTransport {
public:
    UdpTransport(platform::UniqueHandle socket, ListenAddress bound)
        : NetworkTransport(std::move(socket), std::move(bound)), buffer_(kMaxDatagram) {}

    void preparePoll(pollfd* fds, bool readMore, double /*now*/) const override {
        fds[0] = {readMore ? socket_.get() : -1, POLLIN, 0};
        fds[1] = {-1, 0, 0};
    }

    TransportEvents afterPoll(const pollfd* fds, std::size_t room, std::vector<std::uint8_t>& bytes,
                              double /*now*/) override {
        TransportEvents events;
        if (fds[0].fd < 0 || fds[0].revents == 0)
            return events;
        std::size_t taken = 0;
        // Whole datagrams: one may bring a little more than `room`.
        while (taken < room) {
            sockaddr_storage from{};
            socklen_t length = sizeof from;
            const ssize_t n = ::recvfrom(socket_.get(), buffer_.data(), buffer_.size(), 0,
                                         reinterpret_cast<sockaddr*>(&from), &length);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                break;  // EAGAIN, or an error the next datagram may not have
            bytes.insert(bytes.end(), buffer_.begin(), buffer_.begin() + n);
            taken += static_cast<std::size_t>(n);
            const std::string sender = describe(from, length);
            if (sender != peerName_)
                events.notes.push_back("CLIENT " + sender + " sent a datagram");
            peer_ = from;
            peerLength_ = length;
            peerName_ = sender;
        }
        return events;
    }

    bool send(std::span<const std::uint8_t> bytes) override {
        if (peerLength_ == 0) {
            errno = EDESTADDRREQ;
            return false;
        }
        return sendAll(socket_.get(), bytes, &peer_, peerLength_);
    }

private:
    std::vector<std::uint8_t> buffer_;
    sockaddr_storage peer_{};
    socklen_t peerLength_ = 0;
    std::string peerName_;
};

}  // namespace

std::unique_ptr<NetworkTransport> listenOn(const ListenAddress& address) {
    platform::UniqueHandle fd = bindSocket(address);
    ListenAddress bound = boundAddress(fd.get(), address.protocol);
    if (address.protocol == NetworkProtocol::Tcp)
        return std::make_unique<TcpTransport>(std::move(fd), std::move(bound));
    return std::make_unique<UdpTransport>(std::move(fd), std::move(bound));
}

}  // namespace kem::emulator
