// The door's sockets on Windows: Winsock, every socket tied by WSAEventSelect to one event that
// the loop waits on beside the stop request (WaitForMultipleObjects), each wait bounded by the
// door's next due time, a client's idle time or a second. A socket under WSAEventSelect is
// non-blocking: after each wake every socket is read until it has nothing more.
#include <windows.h>
#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <array>
#include <climits>
#include <memory>
#include <span>
#include <system_error>
#include <vector>

#include "door_keeper.h"
#include "playout_door.h"

namespace kem::ctl {
namespace {

using platform::HandleKind;
using platform::ListenAddress;
using platform::NativeHandle;
using platform::NetworkProtocol;
using platform::UniqueHandle;

HANDLE asHandle(NativeHandle handle) {
    return reinterpret_cast<HANDLE>(handle);
}

SOCKET socketOf(const UniqueHandle& handle) {
    return static_cast<SOCKET>(handle.get());
}

[[noreturn]] void throwWinsock(const std::string& what) {
    throw std::system_error(::WSAGetLastError(), std::system_category(), what);
}

// Winsock, started once for the process and left to the process's end.
void startWinsock() {
    struct Startup {
        int error = 0;
        Startup() {
            WSADATA data{};
            error = ::WSAStartup(MAKEWORD(2, 2), &data);
        }
    };
    static const Startup startup;
    if (startup.error != 0)
        throw std::system_error(startup.error, std::system_category(), "WSAStartup");
}

DoorPeer peerOf(const sockaddr_storage& address, int length) {
    std::optional<IpAddress> ip;
    if (address.ss_family == AF_INET) {
        const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
        ip = ipAddressOf(
            std::span(reinterpret_cast<const std::uint8_t*>(&v4.sin_addr), sizeof v4.sin_addr));
    } else if (address.ss_family == AF_INET6) {
        const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address);
        ip = ipAddressOf(
            std::span(reinterpret_cast<const std::uint8_t*>(&v6.sin6_addr), sizeof v6.sin6_addr));
    }
    char host[NI_MAXHOST] = "?";
    char port[NI_MAXSERV] = "?";
    ::getnameinfo(reinterpret_cast<const sockaddr*>(&address), static_cast<socklen_t>(length), host,
                  sizeof host, port, sizeof port, NI_NUMERICHOST | NI_NUMERICSERV);
    return doorPeer(ip, host, port);
}

UniqueHandle bindSocket(const ListenAddress& address) {
    const bool tcp = address.protocol == NetworkProtocol::Tcp;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = tcp ? SOCK_STREAM : SOCK_DGRAM;
    hints.ai_protocol = tcp ? IPPROTO_TCP : IPPROTO_UDP;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const std::string port = std::to_string(address.port);
    if (const int error = ::getaddrinfo(address.host.c_str(), port.c_str(), &hints, &found);
        error != 0)
        throw std::system_error(error, std::system_category(), "cannot resolve " + address.host);
    const std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> owned(found, ::freeaddrinfo);
    // Not inherited by child processes.
    const SOCKET made = ::WSASocketW(found->ai_family, found->ai_socktype, found->ai_protocol,
                                     nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
    if (made == INVALID_SOCKET)
        throwWinsock("socket");
    UniqueHandle socket(static_cast<NativeHandle>(made), HandleKind::Socket);
    // Another program may not take the port while the door holds it.
    const BOOL on = TRUE;
    const DWORD off = 0;
    ::setsockopt(made, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&on),
                 sizeof on);
    // An IPv6 socket takes IPv4 senders too ("::" serves both), matched as their IPv4 address.
    if (found->ai_family == AF_INET6)
        ::setsockopt(made, IPPROTO_IPV6, IPV6_V6ONLY, reinterpret_cast<const char*>(&off),
                     sizeof off);
    if (::bind(made, found->ai_addr, static_cast<int>(found->ai_addrlen)) == SOCKET_ERROR)
        throwWinsock("bind");
    if (tcp && ::listen(made, kDoorBacklog) == SOCKET_ERROR)
        throwWinsock("listen");
    return socket;
}

ListenAddress boundAddress(SOCKET socket, NetworkProtocol protocol) {
    sockaddr_storage address{};
    int length = sizeof address;
    if (::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length) == SOCKET_ERROR)
        throwWinsock("getsockname");
    char host[NI_MAXHOST] = "?";
    char port[NI_MAXSERV] = "0";
    ::getnameinfo(reinterpret_cast<const sockaddr*>(&address), static_cast<socklen_t>(length), host,
                  sizeof host, port, sizeof port, NI_NUMERICHOST | NI_NUMERICSERV);
    return {protocol, host, static_cast<std::uint16_t>(std::stoul(port))};
}

// The event every socket of the door sets, owned.
struct NetworkEvent {
    WSAEVENT event = ::WSACreateEvent();
    NetworkEvent() {
        if (event == WSA_INVALID_EVENT)
            throwWinsock("WSACreateEvent");
    }
    ~NetworkEvent() { ::WSACloseEvent(event); }
    NetworkEvent(const NetworkEvent&) = delete;
    NetworkEvent& operator=(const NetworkEvent&) = delete;
};

class Server {
public:
    Server(const ListenAddress& address, const AllowedSenders& allowed, PlayoutDoor& door,
           const DoorNotices& notices)
        : tcp_(address.protocol == NetworkProtocol::Tcp),
          socket_(bindSocket(address)),
          keeper_(allowed, door, notices) {
        const long events = tcp_ ? FD_ACCEPT : FD_READ;
        if (::WSAEventSelect(socketOf(socket_), network_.event, events) == SOCKET_ERROR)
            throwWinsock("WSAEventSelect");
        notices(DoorNotice::Listening,
                platform::formatListenAddress(boundAddress(socketOf(socket_), address.protocol)));
    }

    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    void serve(NativeHandle stop) {
        for (;;) {
            const auto bound = static_cast<DWORD>(keeper_.tend().count());
            const std::array<HANDLE, 2> handles{asHandle(stop), network_.event};
            const DWORD ready = ::WaitForMultipleObjects(static_cast<DWORD>(handles.size()),
                                                         handles.data(), FALSE, bound);
            if (ready == WAIT_FAILED)
                throw std::system_error(static_cast<int>(::GetLastError()), std::system_category(),
                                        "WaitForMultipleObjects");
            if (ready == WAIT_OBJECT_0)
                return;
            if (ready != WAIT_OBJECT_0 + 1)
                continue;
            // Reset before reading: what comes during the reads sets it again.
            ::WSAResetEvent(network_.event);
            keeper_.readEach([&](DoorClient& client, std::size_t) { return readClient(client); });
            if (tcp_)
                acceptClients();
            else
                readDatagrams();
        }
    }

private:
    void acceptClients() {
        for (int round = 0; round < kMostPerRound; ++round) {
            sockaddr_storage address{};
            int length = sizeof address;
            const SOCKET accepted =
                ::accept(socketOf(socket_), reinterpret_cast<sockaddr*>(&address), &length);
            if (accepted == INVALID_SOCKET)
                return;  // none waiting (WSAEWOULDBLOCK), or one gone before it was taken
            UniqueHandle socket(static_cast<NativeHandle>(accepted), HandleKind::Socket);
            const DoorPeer peer = peerOf(address, length);
            if (!keeper_.welcomes(peer))
                continue;  // closed at once
            // An accepted socket takes the listening socket's events (FD_ACCEPT): its own
            // replace them.
            if (::WSAEventSelect(accepted, network_.event, FD_READ | FD_CLOSE) == SOCKET_ERROR)
                continue;
            keeper_.add(std::move(socket), peer);
            // Bytes that came before the select set no event: the next round reads them.
            ::WSASetEvent(network_.event);
        }
    }

    void readDatagrams() {
        std::array<char, kMaxDoorDatagram> buffer;
        for (int round = 0; round < kMostPerRound; ++round) {
            sockaddr_storage address{};
            int length = sizeof address;
            const int n =
                ::recvfrom(socketOf(socket_), buffer.data(), static_cast<int>(buffer.size()), 0,
                           reinterpret_cast<sockaddr*>(&address), &length);
            bool cut = false;
            int count = n;
            if (n == SOCKET_ERROR) {
                const int error = ::WSAGetLastError();
                if (error == WSAECONNRESET)
                    continue;  // the report of an earlier datagram that went nowhere
                if (error != WSAEMSGSIZE)
                    return;  // none waiting
                // A datagram longer than the buffer: its start is there, the rest is lost.
                cut = true;
                count = static_cast<int>(buffer.size());
            }
            keeper_.takeDatagram(peerOf(address, length),
                                 std::string_view(buffer.data(), static_cast<std::size_t>(count)),
                                 cut);
        }
        // More may be waiting than a round takes: look again at once.
        ::WSASetEvent(network_.event);
    }

    // Reads what the client sent and answers it; false when it is gone, or does not read its
    // answers.
    bool readClient(DoorClient& client) {
        std::array<char, kClientReadBytes> buffer;
        const int n =
            ::recv(socketOf(client.socket), buffer.data(), static_cast<int>(buffer.size()), 0);
        if (n == SOCKET_ERROR)
            return ::WSAGetLastError() == WSAEWOULDBLOCK;
        if (n == 0)
            return false;
        const std::string answers = keeper_.takeStream(
            client, std::string_view(buffer.data(), static_cast<std::size_t>(n)));
        // The answers are a few bytes a line, against a socket buffer of kilobytes: a client
        // whose buffer is full has stopped reading them, and is not waited for.
        const int size = static_cast<int>(std::min<std::size_t>(answers.size(), INT_MAX));
        return ::send(socketOf(client.socket), answers.data(), size, 0) == size;
    }

    bool tcp_;
    // Declared before the sockets, so that they close before the event they name.
    NetworkEvent network_;
    UniqueHandle socket_;
    DoorKeeper keeper_;
};

}  // namespace

void serveDoor(const ListenAddress& address, const AllowedSenders& allowed, NativeHandle stop,
               PlayoutDoor& door, const DoorNotices& notices) {
    startWinsock();
    Server server(address, allowed, door, notices);
    server.serve(stop);
}

}  // namespace kem::ctl
