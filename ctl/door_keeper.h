// What kem-rds-ctl listen's socket server decides, with no socket: who may send (a refused sender
// reported once), which TCP clients are served (at most DoorLimits::clients; one past the limit
// is closed, reported once), when a quiet client is closed, how long the server may wait, and
// what of the bytes read goes to the PlayoutDoor. Each system's file (playout_door_posix.cpp,
// playout_door_win32.cpp) makes the socket calls and hands over what they give.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "allowed_senders.h"
#include "playout_door.h"
#include "unique_handle.h"

namespace kem::ctl {

// Connections the system holds before they are accepted (and checked).
inline constexpr int kDoorBacklog = 8;
// Datagrams or connections taken in one round, so that a flood on one socket doesn't starve the
// others or the stop request.
inline constexpr int kMostPerRound = 64;
// What a client's read takes at once.
inline constexpr std::size_t kClientReadBytes = 4096;

// The far end of a datagram or a connection.
struct DoorPeer {
    std::optional<IpAddress> address;  // nothing for an address family the door doesn't know
    std::string host;                  // numeric, for the reports
    std::string text;                  // "HOST:PORT", an IPv6 host in brackets
};

// The peer at numeric `host` and `port`, as the system's address conversion wrote them.
[[nodiscard]] DoorPeer doorPeer(std::optional<IpAddress> address, std::string host,
                                std::string_view port);

struct DoorClient {
    platform::UniqueHandle socket;
    DoorSource id;
    std::string sender;
    PlayoutDoor::Clock::time_point heard;
};

// The addresses refused that are remembered, so that each is reported once.
inline constexpr std::size_t kMaxRefusedRemembered = 1024;

// Remembers refused senders, each to be reported once, at most kMaxRefusedRemembered of them.
class RefusedSenders {
public:
    // True the first time `address` is refused.
    [[nodiscard]] bool firstTime(const std::string& address);

private:
    std::set<std::string> seen_;
};

class DoorKeeper {
public:
    using Clock = PlayoutDoor::Clock;
    using Now = std::function<Clock::time_point()>;

    DoorKeeper(const AllowedSenders& allowed, PlayoutDoor& door, const DoorNotices& notices,
               Now now = Clock::now);
    DoorKeeper(const DoorKeeper&) = delete;
    DoorKeeper& operator=(const DoorKeeper&) = delete;

    // Whether `peer` may send; a refused one is reported once.
    [[nodiscard]] bool allows(const DoorPeer& peer);
    // Whether a TCP client of `peer` is served: an allowed sender, within the clients limit.
    // Otherwise the caller closes it at once.
    [[nodiscard]] bool welcomes(const DoorPeer& peer);
    // A client welcomed, its socket ready to be read.
    void add(platform::UniqueHandle socket, const DoorPeer& peer);

    // A datagram read from `peer`, `cut` when the read lost its rest; dropped unless the peer
    // may send. A datagram sender gets no answers.
    void takeDatagram(const DoorPeer& peer, std::string_view bytes, bool cut);
    // Bytes `client` sent; returns the door's answers for it.
    [[nodiscard]] std::string takeStream(DoorClient& client, std::string_view bytes);

    // The start of the server's round: what the door has due is sent and idle clients are
    // closed. Returns how long the server may wait for its sockets: until the door's next due
    // time or a client's idle time, a second at the most.
    [[nodiscard]] std::chrono::milliseconds tend();

    [[nodiscard]] const std::vector<DoorClient>& clients() const { return clients_; }
    // Calls `read(client, index)` for each client, then drops those it returned false for.
    void readEach(const std::function<bool(DoorClient& client, std::size_t index)>& read);
    // Closes the client `id` and tells the door to forget it.
    void drop(DoorSource id);

private:
    const AllowedSenders& allowed_;
    PlayoutDoor& door_;
    const DoorNotices& notices_;
    Now now_;
    std::vector<DoorClient> clients_;
    DoorSource nextId_ = kDatagramSource + 1;
    RefusedSenders refused_;
    RefusedSenders crowded_;
};

}  // namespace kem::ctl
