// What kem-rds-ctl listen's socket server decides, with no socket: who may send (DoorSenders),
// which TCP clients are served (at most DoorLimits::clients; a new one takes the place of the one
// quiet the longest), when a slow or quiet client is closed, how long the server may wait, what
// of the bytes read goes to the PlayoutDoor, and what is reported, at a bounded rate. Each system's
// file (playout_door_linux.cpp, playout_door_win32.cpp) makes the socket calls and hands over what
// they give.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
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

// Whose process a TCP client of this machine is, as the system's socket table tells it.
enum class LocalUser : std::uint8_t { Unknown, Owner, Other };

// The far end of a datagram or a connection, and how it came.
struct DoorPeer {
    std::optional<IpAddress> address;  // nothing for an address family the door doesn't know
    std::string host;                  // numeric, for the reports
    std::string text;                  // "HOST:PORT", an IPv6 host in brackets
    // Came as an IPv4 packet: its address is the IPv4 address, mapped. An IPv6 packet with a
    // mapped source address is no IPv4 sender, whatever it claims.
    bool overIpv4 = false;
    // Came through this machine's loopback interface: a process of this machine sent it.
    bool loopback = false;
    LocalUser user = LocalUser::Unknown;
};

// The peer at numeric `host` and `port`, as the system's address conversion wrote them, that came
// over IPv4 when `address` maps an IPv4 address, and from no loopback interface; the system's
// file says how it really came.
[[nodiscard]] DoorPeer doorPeer(std::optional<IpAddress> address, std::string host,
                                std::string_view port);

struct DoorClient {
    platform::UniqueHandle socket;
    DoorSource id;
    std::string sender;
    PlayoutDoor::Clock::time_point heard;  // its last whole line, or its connection
    // The first byte of the line it has not finished.
    std::optional<PlayoutDoor::Clock::time_point> lineSince;
};

// Reports of one kind at a bounded rate and never silenced: the first of a while is told in full,
// those that follow within DoorLimits::reportEvery are counted and told as one summary when it
// is over. Nothing kept but the count, whatever the number of senders.
class ReportPace {
public:
    using Clock = PlayoutDoor::Clock;

    explicit ReportPace(std::chrono::milliseconds every) : every_(every) {}
    // True when a report at `now` is told in full; false when it is counted.
    [[nodiscard]] bool tellNow(Clock::time_point now);
    // The count held back, once its while is over; nothing when none is due.
    [[nodiscard]] std::optional<std::size_t> summary(Clock::time_point now);

private:
    std::chrono::milliseconds every_;
    std::optional<Clock::time_point> since_;
    std::size_t held_ = 0;
};

class DoorKeeper {
public:
    using Clock = PlayoutDoor::Clock;
    using Now = std::function<Clock::time_point()>;

    DoorKeeper(const DoorSenders& senders, PlayoutDoor& door, const DoorNotices& notices,
               Now now = Clock::now);
    DoorKeeper(const DoorKeeper&) = delete;
    DoorKeeper& operator=(const DoorKeeper&) = delete;

    // Whether a TCP client of `peer` is served: an allowed sender. Otherwise the caller closes it
    // at once. When every place is taken, the client quiet the longest is closed for it.
    [[nodiscard]] bool welcomes(const DoorPeer& peer);
    // A client welcomed, its socket ready to be read.
    void add(platform::UniqueHandle socket, const DoorPeer& peer);

    // A datagram read from `peer`, `cut` when the read lost its rest; dropped unless the peer
    // may send and, with a token, it starts with the token's line. A datagram sender gets no
    // answers.
    void takeDatagram(const DoorPeer& peer, std::string_view bytes, bool cut);
    // Bytes `client` sent; returns the door's answers for it.
    [[nodiscard]] std::string takeStream(DoorClient& client, std::string_view bytes);

    // The start of the server's round: what the door has due is sent, slow and idle clients are
    // closed, summaries due are told. Returns how long the server may wait for its sockets:
    // until the door's next due time or a client's time limit, a second at the most.
    [[nodiscard]] std::chrono::milliseconds tend();

    [[nodiscard]] const std::vector<DoorClient>& clients() const { return clients_; }
    // Calls `read(client, index)` for each client, then drops those it returned false for.
    void readEach(const std::function<bool(DoorClient& client, std::size_t index)>& read);
    // Closes the client `id` and tells the door to forget it.
    void drop(DoorSource id);

private:
    // Why `peer` may not send over `tcp` or UDP; nothing when it may.
    [[nodiscard]] std::optional<DoorNotice> refusal(const DoorPeer& peer, bool tcp) const;
    void refuse(DoorNotice why, const DoorPeer& peer);
    void close(DoorSource id, DoorNotice why);

    const DoorSenders& senders_;
    PlayoutDoor& door_;
    const DoorNotices& notices_;
    Now now_;
    std::vector<DoorClient> clients_;
    DoorSource nextId_ = kDatagramSource + 1;
    ReportPace refused_;
    ReportPace closed_;
};

}  // namespace kem::ctl
