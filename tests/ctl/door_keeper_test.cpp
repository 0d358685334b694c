// kem-rds-ctl listen's bookkeeping, without sockets and on a clock the test moves: who may send,
// judged by how a packet came and not by the address it claims; the token a datagram starts
// with; the places of the TCP clients, a slow or quiet one closed and the one quiet the longest
// making room; and reports at a bounded rate that never fall silent.
#include "door_keeper.h"

#include <chrono>
#include <cstddef>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "case_name.h"

namespace {

using namespace std::chrono_literals;
using kem::ctl::DoorKeeper;
using kem::ctl::DoorLimits;
using kem::ctl::DoorNotice;
using kem::ctl::DoorNotices;
using kem::ctl::DoorPeer;
using kem::ctl::DoorReport;
using kem::ctl::DoorSenders;
using kem::ctl::LocalUser;
using kem::ctl::PlayoutDoor;
using kem::ctl::PlayoutItem;
using kem::platform::UniqueHandle;

// A sender at `host`, that came over IPv4 when `host` is one (or maps one), through the loopback
// interface when `loopback`.
DoorPeer peer(const std::string& host, const std::string& port, bool loopback,
              LocalUser user = LocalUser::Unknown) {
    DoorPeer made = kem::ctl::doorPeer(kem::ctl::parseIpAddress(host), host, port);
    made.loopback = loopback;
    made.user = user;
    return made;
}

// A program of the door's own user on this machine.
DoorPeer own(const std::string& port, const std::string& host = "127.0.0.1") {
    return peer(host, port, true, LocalUser::Owner);
}

constexpr const char* kToken = "k3-4c9f-0a1b-77e2";

class DoorKeeperTest : public testing::Test {
protected:
    using Clock = DoorKeeper::Clock;
    using Notices = std::vector<DoorReport>;

    DoorKeeperTest()
        : door_(
              kem::encoder::TextReading{std::nullopt, "CP1251"},
              [this](const PlayoutItem& item) {
                  sent_.push_back(item.text);
                  return true;
              },
              {}, limits()),
          keeper_(senders_, door_, notify_, [this] { return now_; }) {}

    static DoorLimits limits() {
        DoorLimits limits;
        limits.clients = 2;
        limits.idle = 10s;
        limits.lineTime = 3s;
        limits.reportEvery = 1min;
        // Longer than the idle time: only the client's close sends its lone ARTIST.
        limits.pairWait = 1min;
        return limits;
    }

    // A client of the user's own at `port`; no real socket behind it.
    void connect(const std::string& port) {
        const DoorPeer from = own(port);
        ASSERT_TRUE(keeper_.welcomes(from));
        keeper_.add(UniqueHandle(), from);
    }

    // What `port`'s client sends now; its answers.
    std::string send(const std::string& port, const std::string& bytes) {
        std::string answers;
        keeper_.readEach([&](kem::ctl::DoorClient& client, std::size_t) {
            if (client.sender == "127.0.0.1:" + port)
                answers = keeper_.takeStream(client, bytes);
            return true;
        });
        return answers;
    }

    [[nodiscard]] std::vector<std::string> ports() const {
        std::vector<std::string> found;
        for (const kem::ctl::DoorClient& client : keeper_.clients())
            found.push_back(client.sender.substr(client.sender.rfind(':') + 1));
        return found;
    }

    Clock::time_point t0_ = Clock::now();
    Clock::time_point now_ = t0_;
    std::vector<std::string> sent_;
    Notices notices_;
    DoorSenders senders_;
    const DoorNotices notify_ = [this](const DoorReport& report) { notices_.push_back(report); };
    PlayoutDoor door_;
    DoorKeeper keeper_;
};

// --- Who may send -----------------------------------------------------------------------------

struct SenderCase {
    const char* name;
    const char* host;
    bool overIpv4;  // as the packet info told
    bool loopback;  // came in through the loopback interface
    LocalUser user;
    bool tcp;
    const char* allow;  // a network of --allow, or none
    bool otherLocalUsers;
    std::optional<DoorNotice> refused;  // nothing: taken
};

void PrintTo(const SenderCase& c, std::ostream* os) {
    *os << c.name;
}

class DoorSenderTest : public DoorKeeperTest, public testing::WithParamInterface<SenderCase> {};

TEST_P(DoorSenderTest, IsJudgedByHowItCameNotByTheAddressItClaims) {
    const SenderCase& c = GetParam();
    if (c.allow)
        senders_.networks.add(*kem::ctl::parseIpNetwork(c.allow));
    senders_.otherLocalUsers = c.otherLocalUsers;
    DoorPeer from = peer(c.host, "4000", c.loopback, c.user);
    from.overIpv4 = c.overIpv4;
    if (c.tcp) {
        EXPECT_EQ(keeper_.welcomes(from), !c.refused);
    } else {
        keeper_.takeDatagram(from, "TEXT=sent", false);
        EXPECT_EQ(sent_, c.refused ? std::vector<std::string>{} : std::vector<std::string>{"sent"});
    }
    if (c.refused)
        EXPECT_EQ(notices_, (Notices{{*c.refused, c.host, 0}}));
    else
        EXPECT_EQ(notices_, Notices{});
}

constexpr auto kOwner = LocalUser::Owner;
constexpr auto kOther = LocalUser::Other;
constexpr auto kUnknown = LocalUser::Unknown;
constexpr auto kForged = DoorNotice::ForgedSource;

INSTANTIATE_TEST_SUITE_P(
    Senders, DoorSenderTest,
    testing::Values(
        // Loopback addresses: this machine only when they came in through its loopback.
        SenderCase{"Ipv4LoopbackThroughLoopback", "127.0.0.1", true, true, kUnknown, false, nullptr,
                   false, std::nullopt},
        SenderCase{"Ipv6LoopbackThroughLoopback", "::1", false, true, kUnknown, false, nullptr,
                   false, std::nullopt},
        SenderCase{"MappedLoopbackOverIpv4ThroughLoopback", "::ffff:127.0.0.1", true, true,
                   kUnknown, false, nullptr, false, std::nullopt},
        SenderCase{"MappedLoopbackInANativeIpv6Packet", "::ffff:127.0.0.1", false, false, kUnknown,
                   false, nullptr, false, kForged},
        SenderCase{"MappedLoopbackInAnIpv6PacketThroughLoopback", "::ffff:127.0.0.1", false, true,
                   kUnknown, false, nullptr, false, kForged},
        SenderCase{"Ipv4LoopbackFromTheNetwork", "127.0.0.1", true, false, kUnknown, false, nullptr,
                   false, kForged},
        SenderCase{"Ipv6LoopbackFromTheNetwork", "::1", false, false, kUnknown, false, nullptr,
                   false, kForged},
        SenderCase{"MappedLoopbackOverTcpFromIpv6", "::ffff:127.0.0.1", false, false, kOwner, true,
                   nullptr, false, kForged},
        // --allow, also in its IPv4-mapped form: IPv4 senders that came over IPv4.
        SenderCase{"AllowedIpv4Network", "192.0.2.7", true, false, kUnknown, false, "192.0.2.0/24",
                   false, std::nullopt},
        SenderCase{"AllowedInMappedForm", "192.0.2.7", true, false, kUnknown, false,
                   "::ffff:192.0.2.0/120", false, std::nullopt},
        SenderCase{"AllowedMappedSenderInANativeIpv6Packet", "::ffff:192.0.2.7", false, false,
                   kUnknown, false, "::ffff:192.0.2.0/120", false, kForged},
        SenderCase{"EveryAddressAllowedStillNoForgedSource", "::ffff:127.0.0.1", false, false,
                   kUnknown, false, "::/0", false, kForged},
        SenderCase{"NotAllowed", "192.0.2.7", true, false, kUnknown, false, nullptr, false,
                   DoorNotice::Refused},
        // TCP from this machine: the user's own programs, others' with --allow-local-users.
        SenderCase{"TcpOwnUser", "127.0.0.1", true, true, kOwner, true, nullptr, false,
                   std::nullopt},
        SenderCase{"TcpOtherUser", "127.0.0.1", true, true, kOther, true, nullptr, false,
                   DoorNotice::OtherUser},
        SenderCase{"TcpUserUnknown", "::1", false, true, kUnknown, true, nullptr, false,
                   DoorNotice::OtherUser},
        SenderCase{"TcpOtherUserAllowed", "127.0.0.1", true, true, kOther, true, nullptr, true,
                   std::nullopt},
        SenderCase{"TcpOtherUserFromAnAllowedAddressOfThisMachine", "192.0.2.7", true, true, kOther,
                   true, "192.0.2.0/24", false, DoorNotice::OtherUser},
        SenderCase{"TcpFromAnAllowedNetwork", "192.0.2.7", true, false, kUnknown, true,
                   "192.0.2.0/24", false, std::nullopt}),
    kem::test::caseName<SenderCase>);

TEST_F(DoorKeeperTest, ARefusedSenderIsNeverHeard) {
    const DoorPeer outside = peer("192.0.2.7", "4000", false);
    EXPECT_FALSE(keeper_.welcomes(outside));
    keeper_.takeDatagram(outside, "TEXT=intruder\r\n", false);
    // A peer of an address family the door doesn't know is no allowed sender.
    keeper_.takeDatagram(kem::ctl::doorPeer(std::nullopt, "?", "?"), "TEXT=unknown\r\n", false);
    EXPECT_TRUE(sent_.empty());
    EXPECT_TRUE(keeper_.clients().empty());

    keeper_.takeDatagram(own("4000"), "TEXT=ours", false);
    EXPECT_EQ(sent_, std::vector<std::string>{"ours"});
}

// --- The token ----------------------------------------------------------------------------------

struct TokenCase {
    const char* name;
    std::string datagram;
    std::vector<std::string> sent;  // nothing: refused
};

void PrintTo(const TokenCase& c, std::ostream* os) {
    *os << c.name;
}

class DoorTokenTest : public DoorKeeperTest, public testing::WithParamInterface<TokenCase> {};

TEST_P(DoorTokenTest, EachDatagramStartsWithTheTokensLine) {
    const TokenCase& c = GetParam();
    senders_.token = kToken;
    keeper_.takeDatagram(own("4000"), c.datagram, false);
    EXPECT_EQ(sent_, c.sent);
    const Notices refused{{DoorNotice::NoToken, "127.0.0.1", 0}};
    EXPECT_EQ(notices_, c.sent.empty() ? refused : Notices{});
}

const std::string kTokenLine = std::string("TOKEN=") + kToken;

INSTANTIATE_TEST_SUITE_P(
    Datagrams, DoorTokenTest,
    testing::Values(TokenCase{"TokenThenTitle", kTokenLine + "\r\nTEXT=a\r\n", {"a"}},
                    TokenCase{
                        "TokenThenLinesEndedByLf", kTokenLine + "\nARTIST=B\nTITLE=S", {"B - S"}},
                    TokenCase{"NoToken", "TEXT=a\r\n", {}},
                    TokenCase{"TokenNotFirst", "TEXT=a\r\n" + kTokenLine + "\r\n", {}},
                    TokenCase{"WrongToken", "TOKEN=k3-4c9f-0a1b-77e3\r\nTEXT=a", {}},
                    TokenCase{"TokenCutShort", "TOKEN=k3-4c9f-0a1b-77\r\nTEXT=a", {}},
                    TokenCase{"TokenWithMore", kTokenLine + "x\r\nTEXT=a", {}},
                    TokenCase{"TokenAsATitle", "TEXT=" + kTokenLine, {}},
                    TokenCase{"EmptyToken", "TOKEN=\r\nTEXT=a", {}}),
    kem::test::caseName<TokenCase>);

// --- Places ------------------------------------------------------------------------------------

TEST_F(DoorKeeperTest, WhenEveryPlaceIsTakenTheClientQuietTheLongestMakesRoom) {
    connect("5001");
    connect("5002");
    now_ = t0_ + 5s;
    EXPECT_EQ(send("5001", "TEXT=a\r\n"), "+\r\n");
    now_ = t0_ + 6s;
    connect("5003");
    EXPECT_EQ(ports(), (std::vector<std::string>{"5001", "5003"}));
    now_ = t0_ + 7s;
    connect("5004");
    EXPECT_EQ(ports(), (std::vector<std::string>{"5003", "5004"}));
    EXPECT_EQ(notices_, (Notices{{DoorNotice::ClosedForRoom, "127.0.0.1:5002", 0}}));
}

// Bytes that never end a line hold no place: the line's time counts from its first byte.
TEST_F(DoorKeeperTest, AClientThatDoesNotEndALineInTimeIsClosed) {
    connect("5001");
    connect("5002");
    (void)send("5001", "T");
    (void)send("5002", "TEXT=a\r\nTEXT=b");
    for (const auto at : {1s, 2s}) {
        now_ = t0_ + at;
        (void)send("5001", "E");
        EXPECT_EQ(keeper_.tend(), 1000ms);
    }
    now_ = t0_ + 2500ms;
    EXPECT_EQ(keeper_.tend(), 500ms);
    EXPECT_EQ(ports(), (std::vector<std::string>{"5001", "5002"}));

    now_ = t0_ + 3s;
    (void)keeper_.tend();
    EXPECT_TRUE(ports().empty());
    EXPECT_EQ(sent_, std::vector<std::string>{"a"});
    ASSERT_FALSE(notices_.empty());
    EXPECT_EQ(notices_.front(), (DoorReport{DoorNotice::ClosedSlowLine, "127.0.0.1:5001", 0}));
}

TEST_F(DoorKeeperTest, ALineEndedInTimeStartsTheNextLinesTime) {
    connect("5001");
    (void)send("5001", "TEXT=");
    now_ = t0_ + 2s;
    EXPECT_EQ(send("5001", "a\r\nTEXT=b"), "+\r\n");
    now_ = t0_ + 4s;
    (void)keeper_.tend();
    EXPECT_EQ(ports(), std::vector<std::string>{"5001"});
    now_ = t0_ + 5s;
    (void)keeper_.tend();
    EXPECT_TRUE(ports().empty());
}

TEST_F(DoorKeeperTest, AQuietClientIsClosedAtItsIdleTimeAndItsLoneArtistGoes) {
    connect("5001");
    now_ = t0_ + 2s;
    EXPECT_EQ(send("5001", "ARTIST=Band\r\n"), "+\r\n");
    EXPECT_EQ(keeper_.tend(), 1000ms);

    // The idle time counts from the last line the client ended, and bounds the wait; empty
    // lines are no lines.
    now_ = t0_ + 11s;
    EXPECT_EQ(send("5001", "\r\n"), "");
    now_ = t0_ + 11500ms;
    EXPECT_EQ(keeper_.tend(), 500ms);
    EXPECT_EQ(keeper_.clients().size(), 1u);
    EXPECT_TRUE(sent_.empty());

    now_ = t0_ + 12s;
    EXPECT_EQ(keeper_.tend(), 1000ms);
    EXPECT_TRUE(keeper_.clients().empty());
    EXPECT_EQ(sent_, std::vector<std::string>{"Band"});
    EXPECT_EQ(notices_, (Notices{{DoorNotice::ClosedIdle, "127.0.0.1:5001", 0}}));
}

// --- Reports -----------------------------------------------------------------------------------

// However many senders are refused, the first of each while is told and the rest counted; a new
// one after a summary's while is told again.
TEST_F(DoorKeeperTest, RefusalsAreReportedAtABoundedRateAndNeverSilenced) {
    constexpr int kSenders = 1030;
    for (int i = 0; i < kSenders; ++i) {
        const std::string host =
            "198.51." + std::to_string(i / 256) + "." + std::to_string(i % 256);
        keeper_.takeDatagram(peer(host, "53", false), "TEXT=spoofed", false);
    }
    EXPECT_EQ(notices_, (Notices{{DoorNotice::Refused, "198.51.0.0", 0}}));
    now_ = t0_ + 59s;
    (void)keeper_.tend();
    EXPECT_EQ(notices_.size(), 1u);
    now_ = t0_ + 60s;
    (void)keeper_.tend();
    EXPECT_EQ(notices_.back(), (DoorReport{DoorNotice::RefusedSummary, {}, kSenders - 1}));

    // Within the summary's while: counted, with one that came before its summary was due; a
    // while later, told again.
    now_ = t0_ + 90s;
    keeper_.takeDatagram(peer("203.0.113.1", "53", false), "TEXT=x", false);
    now_ = t0_ + 121s;
    keeper_.takeDatagram(peer("203.0.113.2", "53", false), "TEXT=x", false);
    (void)keeper_.tend();
    now_ = t0_ + 200s;
    (void)keeper_.tend();
    keeper_.takeDatagram(peer("203.0.113.3", "53", false), "TEXT=x", false);
    EXPECT_EQ(notices_, (Notices{{DoorNotice::Refused, "198.51.0.0", 0},
                                 {DoorNotice::RefusedSummary, {}, kSenders - 1},
                                 {DoorNotice::RefusedSummary, {}, 2},
                                 {DoorNotice::Refused, "203.0.113.3", 0}}));
    EXPECT_TRUE(sent_.empty());
}

TEST_F(DoorKeeperTest, ClosedClientsAreCountedApartFromRefusedSenders) {
    keeper_.takeDatagram(peer("192.0.2.1", "53", false), "TEXT=x", false);
    for (int i = 0; i < 3; ++i) {
        connect("500" + std::to_string(i));
        (void)send("500" + std::to_string(i), "T");
        now_ += 3s;
        (void)keeper_.tend();
    }
    now_ = t0_ + 63s;
    (void)keeper_.tend();
    EXPECT_EQ(notices_, (Notices{{DoorNotice::Refused, "192.0.2.1", 0},
                                 {DoorNotice::ClosedSlowLine, "127.0.0.1:5000", 0},
                                 {DoorNotice::ClosedSummary, {}, 2}}));
}

}  // namespace
