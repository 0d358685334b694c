// The door's sockets on Linux: non-blocking, every wait a poll() bounded by the door's next due
// time, a client's time limit or a second. How each sender came is the kernel's word: a
// datagram's packet info names the interface it came in on and whether it was IPv4; a TCP
// client's own socket, looked up in the kernel's socket table (NETLINK_SOCK_DIAG), tells that it
// is a process of this machine and whose.
#include <fcntl.h>
#include <ifaddrs.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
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

std::optional<IpAddress> ipOf(const sockaddr_storage& address) {
    if (address.ss_family == AF_INET) {
        const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
        return ipAddressOf(std::span(reinterpret_cast<const std::uint8_t*>(&v4.sin_addr.s_addr),
                                     sizeof v4.sin_addr));
    }
    if (address.ss_family == AF_INET6) {
        const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address);
        return ipAddressOf(std::span(v6.sin6_addr.s6_addr, sizeof v6.sin6_addr.s6_addr));
    }
    return std::nullopt;
}

std::uint16_t portOf(const sockaddr_storage& address) {
    if (address.ss_family == AF_INET)
        return reinterpret_cast<const sockaddr_in&>(address).sin_port;
    return reinterpret_cast<const sockaddr_in6&>(address).sin6_port;
}

// The peer as its address reads; how it came is for the caller to say.
DoorPeer peerOf(const sockaddr_storage& address, socklen_t length) {
    const std::optional<IpAddress> ip = ipOf(address);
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
    // Each datagram tells the interface it came in on, and an IPv4 one says it is IPv4 (on an
    // IPv6 socket beside the IPv6 packet info, which both kinds get).
    if (!tcp) {
        if (::setsockopt(fd.get(), IPPROTO_IP, IP_PKTINFO, &on, sizeof on) != 0 ||
            (found->ai_family == AF_INET6 &&
             ::setsockopt(fd.get(), IPPROTO_IPV6, IPV6_RECVPKTINFO, &on, sizeof on) != 0))
            throwErrno("packet info");
    }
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

// The indexes of this machine's loopback interfaces (of the network namespace the door runs in).
std::vector<unsigned> loopbackInterfaces() {
    std::vector<unsigned> found;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0)
        return found;
    for (const ifaddrs* at = list; at; at = at->ifa_next) {
        if ((at->ifa_flags & IFF_LOOPBACK) == 0)
            continue;
        if (const unsigned index = ::if_nametoindex(at->ifa_name);
            index != 0 && std::ranges::find(found, index) == found.end())
            found.push_back(index);
    }
    ::freeifaddrs(list);
    return found;
}

// How long the kernel's socket table may take to answer: it answers at once, or not at all.
constexpr timeval kTableAnswerTime{1, 0};

// The owner of the socket of this machine whose own end is `from` and whose far end is `to`
// (a TCP client's socket: its address and port, then the door's); nothing when there is no such
// socket. One exact lookup, answered by the kernel from its table as it stands: no list to read
// while it changes.
std::optional<uid_t> socketOwner(const sockaddr_storage& from, const sockaddr_storage& to) {
    const UniqueHandle table(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG),
                             HandleKind::Socket);
    if (!table.valid() || ::setsockopt(table.get(), SOL_SOCKET, SO_RCVTIMEO, &kTableAnswerTime,
                                       sizeof kTableAnswerTime) != 0)
        return std::nullopt;
    struct Request {
        nlmsghdr header;
        inet_diag_req_v2 ask;
    } request{};
    request.header.nlmsg_len = sizeof request;
    request.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    request.header.nlmsg_flags = NLM_F_REQUEST;
    request.header.nlmsg_seq = 1;
    request.ask.sdiag_protocol = IPPROTO_TCP;
    request.ask.idiag_states = ~0u;
    inet_diag_sockid& id = request.ask.id;
    id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
    id.idiag_sport = portOf(from);
    id.idiag_dport = portOf(to);
    // An IPv4 connection is asked for as IPv4, whichever family the sockets are of: the kernel
    // finds a mapped IPv6 socket under its IPv4 addresses too.
    const std::optional<IpAddress> fromIp = ipOf(from);
    const std::optional<IpAddress> toIp = ipOf(to);
    if (!fromIp || !toIp)
        return std::nullopt;
    const bool v4 = isIpv4Mapped(*fromIp) && isIpv4Mapped(*toIp);
    request.ask.sdiag_family = v4 ? AF_INET : AF_INET6;
    const std::size_t skip = v4 ? 12 : 0;
    std::memcpy(id.idiag_src, fromIp->data() + skip, fromIp->size() - skip);
    std::memcpy(id.idiag_dst, toIp->data() + skip, toIp->size() - skip);
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(table.get(), &request, sizeof request, 0, reinterpret_cast<sockaddr*>(&kernel),
                 sizeof kernel) != static_cast<ssize_t>(sizeof request))
        return std::nullopt;
    alignas(nlmsghdr) std::array<char, 8192> answer;
    const ssize_t n = ::recv(table.get(), answer.data(), answer.size(), 0);
    if (n < static_cast<ssize_t>(sizeof(nlmsghdr)))
        return std::nullopt;
    const auto* header = reinterpret_cast<const nlmsghdr*>(answer.data());
    if (!NLMSG_OK(header, static_cast<unsigned>(n)) || header->nlmsg_type != SOCK_DIAG_BY_FAMILY ||
        header->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg)))
        return std::nullopt;  // NLMSG_ERROR: no such socket
    const auto* found = static_cast<const inet_diag_msg*>(NLMSG_DATA(header));
    // The lookup matches the ports and addresses asked; checked again all the same.
    if (found->id.idiag_sport != id.idiag_sport || found->id.idiag_dport != id.idiag_dport)
        return std::nullopt;
    return static_cast<uid_t>(found->idiag_uid);
}

// A TCP client as it came: over IPv4 when the door's own end of the connection is IPv4 (a
// mapped address on a dual-stack socket: an IPv6 connection has an IPv6 address of this
// machine there), from this machine when the client's socket is in this machine's table.
DoorPeer clientPeer(int fd, const sockaddr_storage& address, socklen_t length) {
    DoorPeer peer = peerOf(address, length);
    sockaddr_storage local{};
    socklen_t localLength = sizeof local;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localLength) != 0) {
        peer.overIpv4 = false;  // judged as no sender of either kind: refused
        peer.address.reset();
        return peer;
    }
    const std::optional<IpAddress> ours = ipOf(local);
    peer.overIpv4 = local.ss_family == AF_INET || (ours && isIpv4Mapped(*ours));
    const std::optional<uid_t> owner = socketOwner(address, local);
    peer.loopback = owner.has_value() || (ours && isLoopback(*ours));
    if (owner)
        peer.user = *owner == ::geteuid() ? LocalUser::Owner : LocalUser::Other;
    return peer;
}

class Server {
public:
    Server(const ListenAddress& address, const DoorSenders& senders, PlayoutDoor& door,
           const DoorNotices& notices)
        : tcp_(address.protocol == NetworkProtocol::Tcp),
          socket_(bindSocket(address)),
          loopback_(loopbackInterfaces()),
          keeper_(senders, door, notices) {
        notices({DoorNotice::Listening,
                 platform::formatListenAddress(boundAddress(socket_.get(), address.protocol))});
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
            const DoorPeer peer = clientPeer(fd.get(), address, length);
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
            alignas(cmsghdr)
                std::array<char, CMSG_SPACE(sizeof(in_pktinfo)) + CMSG_SPACE(sizeof(in6_pktinfo))>
                    control;
            msghdr message{};
            message.msg_name = &address;
            message.msg_namelen = sizeof address;
            message.msg_iov = &part;
            message.msg_iovlen = 1;
            message.msg_control = control.data();
            message.msg_controllen = control.size();
            const ssize_t n = ::recvmsg(socket_.get(), &message, 0);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                return;  // none waiting, or an error report of an earlier send: nothing to take
            keeper_.takeDatagram(datagramPeer(address, message),
                                 std::string_view(buffer.data(), static_cast<std::size_t>(n)),
                                 (message.msg_flags & MSG_TRUNC) != 0);
        }
    }

    // A datagram's sender as its packet info tells how it came. None (cut off with the rest of
    // the control data): neither IPv4 nor from this machine, so that nothing is taken on trust.
    DoorPeer datagramPeer(const sockaddr_storage& address, msghdr& message) const {
        DoorPeer peer = peerOf(address, message.msg_namelen);
        peer.overIpv4 = false;
        std::optional<unsigned> arrival;
        if ((message.msg_flags & MSG_CTRUNC) == 0) {
            for (cmsghdr* at = CMSG_FIRSTHDR(&message); at; at = CMSG_NXTHDR(&message, at)) {
                if (at->cmsg_level == IPPROTO_IP && at->cmsg_type == IP_PKTINFO) {
                    in_pktinfo info{};
                    std::memcpy(&info, CMSG_DATA(at), sizeof info);
                    peer.overIpv4 = true;
                    arrival = static_cast<unsigned>(info.ipi_ifindex);
                } else if (at->cmsg_level == IPPROTO_IPV6 && at->cmsg_type == IPV6_PKTINFO) {
                    in6_pktinfo info{};
                    std::memcpy(&info, CMSG_DATA(at), sizeof info);
                    arrival = arrival.value_or(info.ipi6_ifindex);
                }
            }
        }
        peer.loopback = arrival && std::ranges::find(loopback_, *arrival) != loopback_.end();
        return peer;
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
    std::vector<unsigned> loopback_;
    DoorKeeper keeper_;
};

}  // namespace

void serveDoor(const ListenAddress& address, const DoorSenders& senders,
               platform::NativeHandle stop, PlayoutDoor& door, const DoorNotices& notices) {
    Server server(address, senders, door, notices);
    server.serve(stop);
}

}  // namespace kem::ctl
