// The door's sockets on Windows: Winsock, every socket tied by WSAEventSelect to one event that
// the loop waits on beside the stop request (WaitForMultipleObjects), each wait bounded by the
// door's next due time, a client's time limit or a second. A socket under WSAEventSelect is
// non-blocking: after each wake every socket is read until it has nothing more.
//
// How a sender came: no packet information is read here, so a sender's address is taken as it
// stands (an IPv4-mapped one as IPv4, a loopback one as this machine). A TCP client of this
// machine is found in the system's TCP table (GetExtendedTcpTable), whose row names the
// process that owns it; that process's user is compared with the door's.
// clang-format off
#include <winsock2.h>
#include <windows.h>
#include <ws2tcpip.h>
#include <iphlpapi.h>
// clang-format on

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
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
    // No packet information: the address as it stands, a loopback one as this machine's.
    DoorPeer peer = doorPeer(ip, host, port);
    peer.loopback = ip && isLoopback(*ip);
    return peer;
}

// The user (SID) of the process `pid`, as text; nothing when the process can't be asked (another
// user's, to a door without rights over it) or is gone.
std::optional<std::string> processUser(DWORD pid) {
    const HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (!process)
        return std::nullopt;
    HANDLE token = nullptr;
    const bool opened = ::OpenProcessToken(process, TOKEN_QUERY, &token);
    ::CloseHandle(process);
    if (!opened)
        return std::nullopt;
    std::array<unsigned char, 256> buffer{};
    DWORD size = 0;
    const bool read = ::GetTokenInformation(token, TokenUser, buffer.data(),
                                            static_cast<DWORD>(buffer.size()), &size);
    ::CloseHandle(token);
    if (!read)
        return std::nullopt;
    const auto* user = reinterpret_cast<const TOKEN_USER*>(buffer.data());
    const DWORD length = ::GetLengthSid(user->User.Sid);
    return std::string(static_cast<const char*>(user->User.Sid), length);
}

// The system's table of TCP connections of `family` with their owning processes; empty when it
// can't be read. The table may grow between asking its size and reading it: a few tries.
std::vector<unsigned char> tcpTable(ULONG family) {
    std::vector<unsigned char> table;
    DWORD size = 0;
    for (int tries = 0; tries < 4; ++tries) {
        table.resize(size);
        const DWORD result =
            ::GetExtendedTcpTable(table.empty() ? nullptr : table.data(), &size, FALSE, family,
                                  TCP_TABLE_OWNER_PID_CONNECTIONS, 0);
        if (result == NO_ERROR)
            return table;
        if (result != ERROR_INSUFFICIENT_BUFFER)
            break;
    }
    return {};
}

// The process that owns the connection whose own end is `from` and whose far end is `to` (a
// TCP client's socket of this machine: its address and port, then the door's).
std::optional<DWORD> connectionOwner(const sockaddr_storage& from, const sockaddr_storage& to) {
    const auto ipOf = [](const sockaddr_storage& address) -> std::optional<IpAddress> {
        if (address.ss_family == AF_INET)
            return ipAddressOf(
                std::span(reinterpret_cast<const std::uint8_t*>(
                              &reinterpret_cast<const sockaddr_in&>(address).sin_addr),
                          4));
        if (address.ss_family == AF_INET6)
            return ipAddressOf(
                std::span(reinterpret_cast<const std::uint8_t*>(
                              &reinterpret_cast<const sockaddr_in6&>(address).sin6_addr),
                          16));
        return std::nullopt;
    };
    const auto portOf = [](const sockaddr_storage& address) -> DWORD {
        return address.ss_family == AF_INET
                   ? reinterpret_cast<const sockaddr_in&>(address).sin_port
                   : reinterpret_cast<const sockaddr_in6&>(address).sin6_port;
    };
    const std::optional<IpAddress> fromIp = ipOf(from);
    const std::optional<IpAddress> toIp = ipOf(to);
    if (!fromIp || !toIp)
        return std::nullopt;
    const DWORD fromPort = portOf(from);
    const DWORD toPort = portOf(to);
    if (isIpv4Mapped(*fromIp) && isIpv4Mapped(*toIp)) {
        const std::vector<unsigned char> bytes = tcpTable(AF_INET);
        if (!bytes.empty()) {
            const auto* table = reinterpret_cast<const MIB_TCPTABLE_OWNER_PID*>(bytes.data());
            for (DWORD i = 0; i < table->dwNumEntries; ++i) {
                const MIB_TCPROW_OWNER_PID& row = table->table[i];
                if (std::memcmp(&row.dwLocalAddr, fromIp->data() + 12, 4) == 0 &&
                    std::memcmp(&row.dwRemoteAddr, toIp->data() + 12, 4) == 0 &&
                    (row.dwLocalPort & 0xffff) == fromPort && (row.dwRemotePort & 0xffff) == toPort)
                    return row.dwOwningPid;
            }
        }
    }
    const std::vector<unsigned char> bytes = tcpTable(AF_INET6);
    if (bytes.empty())
        return std::nullopt;
    const auto* table = reinterpret_cast<const MIB_TCP6TABLE_OWNER_PID*>(bytes.data());
    for (DWORD i = 0; i < table->dwNumEntries; ++i) {
        const MIB_TCP6ROW_OWNER_PID& row = table->table[i];
        if (std::memcmp(row.ucLocalAddr, fromIp->data(), 16) == 0 &&
            std::memcmp(row.ucRemoteAddr, toIp->data(), 16) == 0 &&
            (row.dwLocalPort & 0xffff) == fromPort && (row.dwRemotePort & 0xffff) == toPort)
            return row.dwOwningPid;
    }
    return std::nullopt;
}

// A TCP client as it came: from this machine when its connection is in this machine's table, of
// the door's user when its process's user is the door's.
DoorPeer clientPeer(SOCKET socket, const sockaddr_storage& address, int length) {
    DoorPeer peer = peerOf(address, length);
    peer.loopback = peer.address && isLoopback(*peer.address);
    sockaddr_storage local{};
    int localLength = sizeof local;
    if (::getsockname(socket, reinterpret_cast<sockaddr*>(&local), &localLength) == SOCKET_ERROR)
        return peer;
    const std::optional<DWORD> owner = connectionOwner(address, local);
    if (!owner)
        return peer;
    peer.loopback = true;
    static const std::optional<std::string> ours = processUser(::GetCurrentProcessId());
    const std::optional<std::string> theirs = processUser(*owner);
    if (ours && theirs)
        peer.user = *theirs == *ours ? LocalUser::Owner : LocalUser::Other;
    return peer;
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
    Server(const ListenAddress& address, const DoorSenders& senders, PlayoutDoor& door,
           const DoorNotices& notices)
        : tcp_(address.protocol == NetworkProtocol::Tcp),
          socket_(bindSocket(address)),
          keeper_(senders, door, notices) {
        const long events = tcp_ ? FD_ACCEPT : FD_READ;
        if (::WSAEventSelect(socketOf(socket_), network_.event, events) == SOCKET_ERROR)
            throwWinsock("WSAEventSelect");
        notices({DoorNotice::Listening,
                 platform::formatListenAddress(boundAddress(socketOf(socket_), address.protocol))});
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
            const DoorPeer peer = clientPeer(accepted, address, length);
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

void serveDoor(const ListenAddress& address, const DoorSenders& senders, NativeHandle stop,
               PlayoutDoor& door, const DoorNotices& notices) {
    startWinsock();
    Server server(address, senders, door, notices);
    server.serve(stop);
}

}  // namespace kem::ctl
