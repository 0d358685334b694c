// The network transports on Linux: accept4() and SOCK_CLOEXEC keep sockets from child programs.
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <deque>
#include <stdexcept>
#include <system_error>

#include "network_server_posix.h"

namespace kem::emulator {
namespace {

// Connections the kernel holds while the one served is still open.
constexpr int kBacklog = 4;
// The longest a datagram can be.
constexpr std::size_t kMaxDatagram = 65536;
// Answer bytes held for a TCP client whose socket is full; past this, answers are dropped, as
// on a line nobody reads, and the loop never waits for a client.
constexpr std::size_t kMaxHeldAnswerBytes = 4096;
// A TCP client's socket buffer for answers: a client that reads has a few frames in flight at
// most, and one that doesn't read has its answers dropped soon, not after megabytes.
constexpr int kClientSendBuffer = 16384;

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

bool isLoopback(const sockaddr* address) {
    if (address->sa_family == AF_INET)
        return (ntohl(reinterpret_cast<const sockaddr_in*>(address)->sin_addr.s_addr) >> 24) == 127;
    if (address->sa_family == AF_INET6) {
        const in6_addr& a = reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr;
        return IN6_IS_ADDR_LOOPBACK(&a) != 0;
    }
    return false;
}

// Sends what a non-blocking socket takes now, without waiting: the count sent, or -1 with
// errno set when the socket failed (EAGAIN counts as 0 sent).
ssize_t sendNow(int fd, std::span<const std::uint8_t> bytes) {
    for (;;) {
        const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n >= 0)
            return n;
        if (errno == EINTR)
            continue;
        return errno == EAGAIN || errno == EWOULDBLOCK ? 0 : -1;
    }
}

class TcpTransport final : public NetworkTransport {
public:
    TcpTransport(platform::UniqueHandle socket, ListenAddress bound, bool loopback)
        : NetworkTransport(std::move(socket), std::move(bound), loopback) {}

    void preparePoll(pollfd* fds, bool readMore, double /*now*/) const override {
        fds[0] = {socket_.get(), POLLIN, 0};
        // Hang-ups and errors are reported even when no reading is asked for.
        const short events =
            static_cast<short>((readMore ? POLLIN : 0) | (held_.empty() ? 0 : POLLOUT));
        fds[1] = {client_.get(), events, 0};
    }

    TransportEvents afterPoll(const pollfd* fds, std::size_t room, std::vector<std::uint8_t>& bytes,
                              double /*now*/) override {
        TransportEvents events;
        if (fds[1].fd >= 0 && (fds[1].revents & POLLOUT) != 0 && client_.valid())
            sendHeld(events);
        if (fds[1].fd >= 0 && client_.valid() && (fds[1].revents & ~POLLOUT) != 0)
            readClient(fds[1].revents, room, bytes, events);
        if (fds[0].revents != 0)
            acceptClient(events);
        return events;
    }

    // Never waits: what the socket doesn't take now is held, within kMaxHeldAnswerBytes, and
    // sent when the client reads; an answer that doesn't fit is dropped whole, so the client
    // never gets half a frame.
    void fed(std::size_t count) override {
        while (count > 0 && !unfed_.empty()) {
            Unfed& front = unfed_.front();
            const std::size_t n = std::min(count, front.bytes);
            front.bytes -= n;
            count -= n;
            answerTo_ = front.connection;
            if (front.bytes == 0)
                unfed_.pop_front();
        }
    }

    [[nodiscard]] AnswerTarget answerTarget() const override { return answerTo_; }

    bool send(std::span<const std::uint8_t> bytes, AnswerTarget target) override {
        // The bytes answered came over a connection that is gone: its answer is not the next
        // client's.
        if (!client_.valid() || target != connection_) {
            errno = ENOTCONN;
            return false;
        }
        std::size_t sent = 0;
        if (held_.empty()) {
            const ssize_t n = sendNow(client_.get(), bytes);
            if (n < 0)
                return false;
            sent = static_cast<std::size_t>(n);
        }
        const std::size_t rest = bytes.size() - sent;
        if (rest == 0)
            return true;
        if (sent == 0 && held_.size() + rest > kMaxHeldAnswerBytes) {
            errno = ENOBUFS;
            return false;
        }
        held_.insert(held_.end(), bytes.begin() + static_cast<std::ptrdiff_t>(sent), bytes.end());
        return true;
    }

private:
    void sendHeld(TransportEvents& events) {
        const ssize_t n = sendNow(client_.get(), held_);
        if (n < 0) {
            dropClient(events, "failed");
            return;
        }
        held_.erase(held_.begin(), held_.begin() + n);
    }

    void dropClient(TransportEvents& events, const char* how) {
        client_ = platform::UniqueHandle();
        held_.clear();
        events.clientClosed = true;
        events.notes.push_back("CLIENT " + peer_ + " " + how);
    }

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
        setsockopt(accepted.get(), SOL_SOCKET, SO_SNDBUF, &kClientSendBuffer,
                   sizeof kClientSendBuffer);
        std::string note = "CLIENT " + describe(peer, length) + " connected";
        if (client_.valid()) {
            note += ", replacing " + peer_;
            events.clientClosed = true;
        }
        client_ = std::move(accepted);
        ++connection_;
        held_.clear();
        peer_ = describe(peer, length);
        events.notes.push_back(std::move(note));
    }

    void readClient(short revents, std::size_t room, std::vector<std::uint8_t>& bytes,
                    TransportEvents& events) {
        // POLLHUP or POLLERR alone, the end of the stream or a failed connection: gone.
        const std::size_t before = bytes.size();
        const bool gone =
            (revents & POLLIN) == 0 || readAvailable(client_.get(), room, bytes) == ReadEnd::Closed;
        if (bytes.size() > before)
            unfed_.push_back({connection_, bytes.size() - before});
        if (gone)
            dropClient(events, "closed");
    }

    struct Unfed {
        std::uint64_t connection;
        std::size_t bytes;
    };

    platform::UniqueHandle client_;
    std::string peer_;
    std::uint64_t connection_ = 0;    // counts the connections accepted
    std::deque<Unfed> unfed_;         // bytes read and not yet fed, by connection, oldest first
    std::uint64_t answerTo_ = 0;      // the connection of the last byte fed
    std::vector<std::uint8_t> held_;  // answer bytes the client's socket had no room for
};

// Datagrams come from anyone and their sender address may be made up: an answer goes only to
// the sender of the datagram that brought the frame's last byte, and never exceeds
// kMaxUdpAnswerBytes, so that the emulator can't be used to send much to an address that never
// asked.
class UdpTransport final : public NetworkTransport {
public:
    UdpTransport(platform::UniqueHandle socket, ListenAddress bound, bool loopback)
        : NetworkTransport(std::move(socket), std::move(bound), loopback), buffer_(kMaxDatagram) {}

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
            Sender from;
            socklen_t length = sizeof from.address;
            const ssize_t n = ::recvfrom(socket_.get(), buffer_.data(), buffer_.size(), 0,
                                         reinterpret_cast<sockaddr*>(&from.address), &length);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                break;  // EAGAIN, or an error the next datagram may not have
            if (n == 0)
                continue;
            bytes.insert(bytes.end(), buffer_.begin(), buffer_.begin() + n);
            taken += static_cast<std::size_t>(n);
            from.length = length;
            from.name = describe(from.address, length);
            from.unfed = static_cast<std::size_t>(n);
            from.datagram = ++datagrams_;
            if (from.name != lastName_)
                events.notes.push_back("CLIENT " + from.name + " sent a datagram");
            lastName_ = from.name;
            senders_.push_back(std::move(from));
        }
        return events;
    }

    void fed(std::size_t count) override {
        while (count > 0 && !senders_.empty()) {
            Sender& front = senders_.front();
            const std::size_t n = std::min(count, front.unfed);
            front.unfed -= n;
            count -= n;
            if (answerTo_.datagram != front.datagram) {
                answerTo_ = front;
                answered_.push_back(front);
                if (answered_.size() > kAnsweredSenders)
                    answered_.pop_front();
            }
            if (front.unfed == 0)
                senders_.pop_front();
        }
    }

    [[nodiscard]] AnswerTarget answerTarget() const override { return answerTo_.datagram; }

    bool send(std::span<const std::uint8_t> bytes, AnswerTarget target) override {
        // An answer held back goes to the sender it answers, while that one is among the last
        // few; never to whoever sent since.
        const auto to = std::find_if(answered_.rbegin(), answered_.rend(),
                                     [target](const Sender& s) { return s.datagram == target; });
        if (target == 0 || to == answered_.rend()) {
            errno = EDESTADDRREQ;
            return false;
        }
        if (bytes.size() > kMaxUdpAnswerBytes) {
            errno = EMSGSIZE;
            return false;
        }
        for (;;) {
            const ssize_t n =
                ::sendto(socket_.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT,
                         reinterpret_cast<const sockaddr*>(&to->address), to->length);
            if (n >= 0)
                return static_cast<std::size_t>(n) == bytes.size();
            if (errno != EINTR)
                return false;
        }
    }

private:
    struct Sender {
        sockaddr_storage address{};
        socklen_t length = 0;
        std::string name;
        std::size_t unfed = 0;      // bytes of its datagram not yet fed to the decoder
        AnswerTarget datagram = 0;  // counts the datagrams taken; 0: none
    };
    // Senders whose answers may still be on their way (late, or in pieces).
    static constexpr std::size_t kAnsweredSenders = 16;

    std::vector<std::uint8_t> buffer_;
    std::deque<Sender> senders_;   // of the bytes read and not yet fed, oldest first
    Sender answerTo_;              // of the last byte fed
    std::deque<Sender> answered_;  // the last kAnsweredSenders answerTo_, oldest first
    AnswerTarget datagrams_ = 0;
    std::string lastName_;
};

}  // namespace

std::unique_ptr<NetworkTransport> listenOn(const ListenAddress& address) {
    platform::UniqueHandle fd = bindSocket(address);
    ListenAddress bound = boundAddress(fd.get(), address.protocol);
    sockaddr_storage local{};
    socklen_t length = sizeof local;
    const bool loopback =
        getsockname(fd.get(), reinterpret_cast<sockaddr*>(&local), &length) == 0 &&
        isLoopback(reinterpret_cast<const sockaddr*>(&local));
    if (address.protocol == NetworkProtocol::Tcp)
        return std::make_unique<TcpTransport>(std::move(fd), std::move(bound), loopback);
    return std::make_unique<UdpTransport>(std::move(fd), std::move(bound), loopback);
}

}  // namespace kem::emulator
