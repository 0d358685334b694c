// The door's sockets on POSIX: non-blocking, every wait a poll() bounded by the door's next due
// time, a client's idle time or a second.
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <memory>
#include <span>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "door_keeper.h"
#include "playout_door.h"

namespace kem::ctl {
namespace {

using platform::HandleKind;
using platform::ListenAddress;
using platform::NetworkProtocol;
using platform::UniqueHandle;

[[noreturn]] void throwErrno(const std::string& what) {
    throw std::system_error(errno, std::generic_category(), what);
}

bool makeNonBlocking(int fd) {
    const int flags = ::fcntl(fd, F_GETFL);
    return flags >= 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0 &&
           ::fcntl(fd, F_SETFD, FD_CLOEXEC) == 0;
}

DoorPeer peerOf(const sockaddr_storage& address, socklen_t length) {
    std::optional<IpAddress> ip;
    if (address.ss_family == AF_INET) {
        const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
        ip = ipAddressOf(std::span(reinterpret_cast<const std::uint8_t*>(&v4.sin_addr.s_addr),
                                   sizeof v4.sin_addr));
    } else if (address.ss_family == AF_INET6) {
        const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address);
        ip = ipAddressOf(std::span(v6.sin6_addr.s6_addr, sizeof v6.sin6_addr.s6_addr));
    }
    char host[NI_MAXHOST] = "?";
    char port[NI_MAXSERV] = "?";
    ::getnameinfo(reinterpret_cast<const sockaddr*>(&address), length, host, sizeof host, port,
                  sizeof port, NI_NUMERICHOST | NI_NUMERICSERV);
    return doorPeer(ip, host, port);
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
    if (tcp && ::listen(fd.get(), kDoorBacklog) != 0)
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

class Server {
public:
    Server(const ListenAddress& address, const AllowedSenders& allowed, PlayoutDoor& door,
           const DoorNotices& notices)
        : tcp_(address.protocol == NetworkProtocol::Tcp),
          socket_(bindSocket(address)),
          keeper_(allowed, door, notices) {
        notices(DoorNotice::Listening,
                platform::formatListenAddress(boundAddress(socket_.get(), address.protocol)));
    }

    void serve(int stop) {
        for (;;) {
            const auto wait = keeper_.tend();
            std::vector<pollfd> fds{{stop, POLLIN, 0}, {socket_.get(), POLLIN, 0}};
            for (const DoorClient& client : keeper_.clients())
                fds.push_back({client.socket.get(), POLLIN, 0});
            const int ready = ::poll(fds.data(), fds.size(), static_cast<int>(wait.count()));
            if (ready < 0 && errno != EINTR)
                throwErrno("poll");
            if (ready <= 0)
                continue;
            if (fds[0].revents != 0)
                return;
            // The clients first: those accepted below are not in `fds`.
            keeper_.readEach([&](DoorClient& client, std::size_t index) {
                return fds[index + 2].revents == 0 || readClient(client);
            });
            if (fds[1].revents != 0) {
                if (tcp_)
                    acceptClients();
                else
                    readDatagrams();
            }
        }
    }

private:
    void acceptClients() {
        for (int round = 0; round < kMostPerRound; ++round) {
            sockaddr_storage address{};
            socklen_t length = sizeof address;
            UniqueHandle fd(::accept(socket_.get(), reinterpret_cast<sockaddr*>(&address), &length),
                            HandleKind::Socket);
            if (!fd.valid())
                return;  // none waiting (or one that went away before it was taken)
            const DoorPeer peer = peerOf(address, length);
            if (!keeper_.welcomes(peer) || !makeNonBlocking(fd.get()))
                continue;  // closed at once
            keeper_.add(std::move(fd), peer);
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
            keeper_.takeDatagram(peerOf(address, message.msg_namelen),
                                 std::string_view(buffer.data(), static_cast<std::size_t>(n)),
                                 (message.msg_flags & MSG_TRUNC) != 0);
        }
    }

    // Reads what the client sent and answers it; false when it is gone, or does not read its
    // answers.
    bool readClient(DoorClient& client) {
        std::array<char, kClientReadBytes> buffer;
        const ssize_t n = ::recv(client.socket.get(), buffer.data(), buffer.size(), 0);
        if (n < 0)
            return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
        if (n == 0)
            return false;
        const std::string answers = keeper_.takeStream(
            client, std::string_view(buffer.data(), static_cast<std::size_t>(n)));
        // The answers are a few bytes a line, against a socket buffer of kilobytes: a client
        // whose buffer is full has stopped reading them, and is not waited for.
        const ssize_t sent =
            ::send(client.socket.get(), answers.data(), answers.size(), MSG_NOSIGNAL);
        return sent == static_cast<ssize_t>(answers.size());
    }

    bool tcp_;
    UniqueHandle socket_;
    DoorKeeper keeper_;
};

}  // namespace

void serveDoor(const ListenAddress& address, const AllowedSenders& allowed,
               platform::NativeHandle stop, PlayoutDoor& door, const DoorNotices& notices) {
    Server server(address, allowed, door, notices);
    server.serve(stop);
}

}  // namespace kem::ctl
