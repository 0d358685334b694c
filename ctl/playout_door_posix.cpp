// The door's sockets on POSIX: non-blocking, every wait a poll() bounded by the door's next due
// time, a client's idle time or a second.
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <memory>
#include <span>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "playout_door.h"

namespace kem::ctl {
namespace {

using Clock = std::chrono::steady_clock;
using platform::HandleKind;
using platform::ListenAddress;
using platform::NetworkProtocol;
using platform::UniqueHandle;

// Connections the system holds before they are accepted (and checked).
constexpr int kBacklog = 8;
// Datagrams or connections taken in one round, so that a flood on one socket doesn't starve the
// others or the stop request.
constexpr int kMostPerRound = 64;
// What a client's read takes at once.
constexpr std::size_t kReadBytes = 4096;

[[noreturn]] void throwErrno(const std::string& what) {
    throw std::system_error(errno, std::generic_category(), what);
}

bool makeNonBlocking(int fd) {
    const int flags = ::fcntl(fd, F_GETFL);
    return flags >= 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0 &&
           ::fcntl(fd, F_SETFD, FD_CLOEXEC) == 0;
}

struct Peer {
    std::optional<IpAddress> address;
    std::string host;  // numeric, for the reports
    std::string text;  // "HOST:PORT", an IPv6 host in brackets
};

Peer peerOf(const sockaddr_storage& address, socklen_t length) {
    Peer peer;
    if (address.ss_family == AF_INET) {
        const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
        peer.address = ipAddressOf(std::span(
            reinterpret_cast<const std::uint8_t*>(&v4.sin_addr.s_addr), sizeof v4.sin_addr));
    } else if (address.ss_family == AF_INET6) {
        const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address);
        peer.address = ipAddressOf(std::span(v6.sin6_addr.s6_addr, sizeof v6.sin6_addr.s6_addr));
    }
    char host[NI_MAXHOST] = "?";
    char port[NI_MAXSERV] = "?";
    ::getnameinfo(reinterpret_cast<const sockaddr*>(&address), length, host, sizeof host, port,
                  sizeof port, NI_NUMERICHOST | NI_NUMERICSERV);
    peer.host = host;
    peer.text =
        (peer.host.find(':') != std::string::npos ? "[" + peer.host + "]" : peer.host) + ":" + port;
    return peer;
}

UniqueHandle bindSocket(const ListenAddress& address) {
    const bool tcp = address.protocol == NetworkProtocol::Tcp;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = tcp ? SOCK_STREAM : SOCK_DGRAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const std::string port = std::to_string(address.port);
    if (const int error = ::getaddrinfo(address.host.c_str(), port.c_str(), &hints, &found);
        error != 0)
        throw std::runtime_error("cannot resolve " + address.host + ": " + gai_strerror(error));
    const std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> owned(found, freeaddrinfo);
    UniqueHandle fd(::socket(found->ai_family, found->ai_socktype, found->ai_protocol),
                    HandleKind::Socket);
    if (!fd.valid() || !makeNonBlocking(fd.get()))
        throwErrno("socket");
    const int on = 1;
    const int off = 0;
    if (tcp)
        ::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    // An IPv6 socket takes IPv4 senders too ("::" serves both), matched as their IPv4 address.
    if (found->ai_family == AF_INET6)
        ::setsockopt(fd.get(), IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
    if (::bind(fd.get(), found->ai_addr, found->ai_addrlen) != 0)
        throwErrno("bind");
    if (tcp && ::listen(fd.get(), kBacklog) != 0)
        throwErrno("listen");
    return fd;
}

ListenAddress boundAddress(int fd, NetworkProtocol protocol) {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throwErrno("getsockname");
    char host[NI_MAXHOST] = "?";
    char port[NI_MAXSERV] = "0";
    ::getnameinfo(reinterpret_cast<const sockaddr*>(&address), length, host, sizeof host, port,
                  sizeof port, NI_NUMERICHOST | NI_NUMERICSERV);
    return {protocol, host, static_cast<std::uint16_t>(std::stoul(port))};
}

struct Client {
    UniqueHandle fd;
    DoorSource id;
    std::string sender;
    Clock::time_point heard;
};

class Server {
public:
    Server(const ListenAddress& address, const AllowedSenders& allowed, PlayoutDoor& door,
           const DoorNotices& notices)
        : tcp_(address.protocol == NetworkProtocol::Tcp),
          socket_(bindSocket(address)),
          allowed_(allowed),
          door_(door),
          notices_(notices) {
        notices_(DoorNotice::Listening,
                 platform::formatListenAddress(boundAddress(socket_.get(), address.protocol)));
    }

    void serve(int stop) {
        for (;;) {
            const auto now = Clock::now();
            door_.poll(now);
            closeIdle(now);

            auto until = now + std::chrono::seconds(1);
            if (const auto due = door_.due())
                until = std::min(until, *due);
            for (const Client& client : clients_)
                until = std::min(until, client.heard + door_.limits().idle);
            const auto wait = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now());

            std::vector<pollfd> fds{{stop, POLLIN, 0}, {socket_.get(), POLLIN, 0}};
            for (const Client& client : clients_)
                fds.push_back({client.fd.get(), POLLIN, 0});
            const int ready =
                ::poll(fds.data(), fds.size(),
                       static_cast<int>(std::clamp<long long>(wait.count(), 0, 1000)));
            if (ready < 0 && errno != EINTR)
                throwErrno("poll");
            if (ready <= 0)
                continue;
            if (fds[0].revents != 0)
                return;
            // The clients first: those accepted below are not in `fds`.
            std::vector<DoorSource> gone;
            for (std::size_t i = 0; i < clients_.size(); ++i) {
                if (fds[i + 2].revents != 0 && !readClient(clients_[i]))
                    gone.push_back(clients_[i].id);
            }
            for (const DoorSource id : gone)
                drop(id);
            if (fds[1].revents != 0) {
                if (tcp_)
                    acceptClients();
                else
                    readDatagrams();
            }
        }
    }

private:
    // Whether `peer` may send; a refused one is reported once.
    bool allowed(const Peer& peer) {
        if (peer.address && allowed_.allows(*peer.address))
            return true;
        if (refused_.firstTime(peer.host))
            notices_(DoorNotice::Refused, peer.host);
        return false;
    }

    void acceptClients() {
        for (int round = 0; round < kMostPerRound; ++round) {
            sockaddr_storage address{};
            socklen_t length = sizeof address;
            UniqueHandle fd(::accept(socket_.get(), reinterpret_cast<sockaddr*>(&address), &length),
                            HandleKind::Socket);
            if (!fd.valid())
                return;  // none waiting (or one that went away before it was taken)
            const Peer peer = peerOf(address, length);
            if (!allowed(peer))
                continue;  // closed at once
            if (clients_.size() >= door_.limits().clients) {
                if (crowded_.firstTime(peer.host))
                    notices_(DoorNotice::TooManyClients, peer.text);
                continue;
            }
            if (!makeNonBlocking(fd.get()))
                continue;
            clients_.push_back({std::move(fd), nextId_++, peer.text, Clock::now()});
        }
    }

    void readDatagrams() {
        std::array<char, kMaxDoorDatagram> buffer;
        for (int round = 0; round < kMostPerRound; ++round) {
            sockaddr_storage address{};
            iovec part{buffer.data(), buffer.size()};
            msghdr message{};
            message.msg_name = &address;
            message.msg_namelen = sizeof address;
            message.msg_iov = &part;
            message.msg_iovlen = 1;
            const ssize_t n = ::recvmsg(socket_.get(), &message, 0);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                return;  // none waiting, or an error report of an earlier send: nothing to take
            const Peer peer = peerOf(address, message.msg_namelen);
            if (!allowed(peer))
                continue;
            const auto end = (message.msg_flags & MSG_TRUNC) != 0 ? PlayoutDoor::End::CutDatagram
                                                                  : PlayoutDoor::End::Datagram;
            // A datagram sender gets no answers.
            (void)door_.take(kDatagramSource, peer.text,
                             std::string_view(buffer.data(), static_cast<std::size_t>(n)), end,
                             Clock::now());
        }
    }

    // Reads what the client sent and answers it; false when it is gone, or does not read its
    // answers.
    bool readClient(Client& client) {
        std::array<char, kReadBytes> buffer;
        const ssize_t n = ::recv(client.fd.get(), buffer.data(), buffer.size(), 0);
        if (n < 0)
            return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
        if (n == 0)
            return false;
        client.heard = Clock::now();
        const std::string answers = door_.take(
            client.id, client.sender, std::string_view(buffer.data(), static_cast<std::size_t>(n)),
            PlayoutDoor::End::Stream, client.heard);
        // The answers are a few bytes a line, against a socket buffer of kilobytes: a client
        // whose buffer is full has stopped reading them, and is not waited for.
        const ssize_t sent = ::send(client.fd.get(), answers.data(), answers.size(), MSG_NOSIGNAL);
        return sent == static_cast<ssize_t>(answers.size());
    }

    void closeIdle(Clock::time_point now) {
        std::vector<DoorSource> idle;
        for (const Client& client : clients_) {
            if (now - client.heard >= door_.limits().idle)
                idle.push_back(client.id);
        }
        for (const DoorSource id : idle)
            drop(id);
    }

    void drop(DoorSource id) {
        std::erase_if(clients_, [&](const Client& client) { return client.id == id; });
        door_.forget(id, Clock::now());
    }

    bool tcp_;
    UniqueHandle socket_;
    const AllowedSenders& allowed_;
    PlayoutDoor& door_;
    const DoorNotices& notices_;
    std::vector<Client> clients_;
    DoorSource nextId_ = kDatagramSource + 1;
    RefusedSenders refused_;
    RefusedSenders crowded_;
};

}  // namespace

void serveDoor(const ListenAddress& address, const AllowedSenders& allowed,
               platform::NativeHandle stop, PlayoutDoor& door, const DoorNotices& notices) {
    Server server(address, allowed, door, notices);
    server.serve(stop);
}

}  // namespace kem::ctl
