// kem-rds-ctl listen: the door through which a playout system sends its titles over UDP or TCP.
// PlayoutDoor is what the door does with the bytes that came, in time that is given (plain C++,
// tested without sockets); serveDoor() is the socket server, one file per system
// (playout_door_linux.cpp, playout_door_win32.cpp), its decisions in DoorKeeper (door_keeper.h).
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "allowed_senders.h"
#include "incoming_text.h"
#include "listen_address.h"
#include "playout_line.h"
#include "title_resend.h"
#include "unique_handle.h"

namespace kem::ctl {

struct DoorLimits {
    // The titles sent to the encoder: a burst of `burst`, then one each `refill`. A title that
    // comes faster waits, and a newer one replaces it: the latest wins, nothing queues.
    unsigned burst = 4;
    std::chrono::milliseconds refill{500};
    // How long an ARTIST waits for its TITLE (or the other way round) before it goes alone.
    std::chrono::milliseconds pairWait{1000};
    // TCP clients served at once; a further one takes the place of the one quiet the longest.
    std::size_t clients = 4;
    // A TCP client that sends no whole line for this long is closed.
    std::chrono::milliseconds idle{std::chrono::minutes(2)};
    // A TCP client that has not ended a line this long after its first byte is closed: a line
    // comes whole from a playout system, a byte now and then only from one holding a place.
    std::chrono::milliseconds lineTime{std::chrono::seconds(10)};
    // Refused senders and closed clients: the first of a while is reported in full, the rest of
    // this while counted in one summary line.
    std::chrono::milliseconds reportEvery{std::chrono::minutes(1)};
};

// Where the lines come from: the datagram socket is one source, each TCP client another.
using DoorSource = unsigned;
inline constexpr DoorSource kDatagramSource = 0;

class PlayoutDoor {
public:
    using Clock = std::chrono::steady_clock;
    // Sends a title; true when it reached the encoder, or when sending it again can't help.
    using Send = std::function<bool(const PlayoutItem& item)>;
    // Each line taken, with the sender's address and the answer (for --verbose); a line too
    // long to take comes empty.
    using Taken =
        std::function<void(const std::string& sender, std::string_view line, PlayoutAnswer answer)>;

    // Values are read as `reading` says (incoming_text.h). A byte-order mark at the start of a
    // datagram or of a TCP stream names the encoding of what follows, and is taken off; UTF-16 is
    // decoded before it is cut into lines.
    PlayoutDoor(encoder::TextReading reading, Send send, Taken taken, DoorLimits limits = {});
    PlayoutDoor(const PlayoutDoor&) = delete;
    PlayoutDoor& operator=(const PlayoutDoor&) = delete;

    // What ends the bytes given: nothing (more of a TCP stream may follow), a datagram's end,
    // which ends its last line, or a datagram cut short by the read, whose last line is lost.
    enum class End : std::uint8_t { Stream, Datagram, CutDatagram };

    // Bytes from `source`, sent by `sender`. Returns the answers, one line each ("+\r\n"), for
    // a TCP client.
    [[nodiscard]] std::string take(DoorSource source, const std::string& sender,
                                   std::string_view bytes, End end, Clock::time_point now);
    // A TCP client gone: an ARTIST or TITLE it left waiting goes alone.
    void forget(DoorSource source, Clock::time_point now);

    // Sends what is due: a title that waited for the rate, one sent again after a failure, an
    // ARTIST or TITLE whose partner did not come.
    void poll(Clock::time_point now);
    // When poll() next has something to do; nothing when nothing waits.
    [[nodiscard]] std::optional<Clock::time_point> due() const;

    // Whether `source` sent the start of a line and not yet its end.
    [[nodiscard]] bool midLine(DoorSource source) const;

    [[nodiscard]] const DoorLimits& limits() const { return limits_; }

private:
    struct Source {
        PlayoutLineReader reader;
        PlayoutParser parser;
        Clock::time_point lonePartSince{};
        bool atStart = true;                         // of a datagram or of the stream
        std::optional<encoder::TextEncoding> named;  // by a byte-order mark at the start
        std::string halfUnit;                        // of UTF-16, for the stream's next bytes
    };

    Source& source(DoorSource id);
    void offer(PlayoutItem item);
    void refill(Clock::time_point now);
    void pump(Clock::time_point now);

    encoder::TextReading reading_;
    Send send_;
    Taken taken_;
    DoorLimits limits_;
    std::map<DoorSource, Source> sources_;
    std::optional<PlayoutItem> pending_;  // the newest title, waiting for the rate
    PlayoutItem current_;                 // the title TitleResend holds
    TitleResend resend_;
    unsigned tokens_;
    Clock::time_point nextToken_{};
};

// What the server tells a person, with the sender's or the bound address.
enum class DoorNotice : std::uint8_t {
    Listening,       // the address bound ("udp://127.0.0.1:4010")
    Refused,         // a sender outside the loopback addresses and --allow
    ForgedSource,    // an IPv6 packet with a mapped IPv4 source, a loopback source from a
                     // network
    OtherUser,       // a TCP client of another account of this machine
    NoToken,         // a datagram without the token's line
    ClosedForRoom,   // the client quiet the longest, closed for a new one
    ClosedSlowLine,  // a client that did not end a line within DoorLimits::lineTime
    ClosedIdle,      // a client that sent no line within DoorLimits::idle
    RefusedSummary,  // how many more senders were refused in the last while (`count`)
    ClosedSummary,   // how many more clients were closed in the last while (`count`)
};
struct DoorReport {
    DoorNotice notice = DoorNotice::Listening;
    std::string address;  // empty in a summary
    std::size_t count = 0;

    friend bool operator==(const DoorReport&, const DoorReport&) = default;
};
using DoorNotices = std::function<void(const DoorReport& report)>;

// Who may send: the loopback addresses and the networks of --allow; of this machine's other
// accounts over TCP only with --allow-local-users; and when a token is set, every datagram
// starts with its line.
struct DoorSenders {
    AllowedSenders networks;
    bool otherLocalUsers = false;
    std::optional<std::string> token;
};

// The line a datagram starts with when the door has a token: "TOKEN=" and the token, ended by
// CR, LF or CR LF.
inline constexpr std::string_view kTokenCommand = "TOKEN=";
// The token read from --token's file: its first line, this long (at least long enough not to be
// guessed).
inline constexpr std::size_t kMinTokenBytes = 16;
inline constexpr std::size_t kMaxTokenBytes = 256;

// The longest datagram read whole; a longer one's rest is dropped, and its last line with it.
inline constexpr std::size_t kMaxDoorDatagram = 4096;

// Serves `address` until `stop` (StopSignal::waitHandle()) becomes readable: datagrams from, and
// TCP clients of, the `senders` allowed are given to `door`, TCP clients get its answers; others
// are dropped (a TCP client closed at once). Every wait is bounded: by the door's due time, a
// client's idle time, or a second. Throws std::runtime_error (a std::system_error for a socket's
// failure) when the address can't be served.
void serveDoor(const platform::ListenAddress& address, const DoorSenders& senders,
               platform::NativeHandle stop, PlayoutDoor& door, const DoorNotices& notices);

}  // namespace kem::ctl
