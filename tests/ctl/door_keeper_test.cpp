// kem-rds-ctl listen's bookkeeping, without sockets and on a clock the test moves: the clients
// limit and its report, a refused sender reported once and never heard, and a quiet client closed
// at its idle time, with what it left waiting sent on its own.
#include "door_keeper.h"

#include <chrono>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using kem::ctl::AllowedSenders;
using kem::ctl::DoorKeeper;
using kem::ctl::DoorLimits;
using kem::ctl::DoorNotice;
using kem::ctl::DoorNotices;
using kem::ctl::DoorPeer;
using kem::ctl::PlayoutDoor;
using kem::ctl::PlayoutItem;
using kem::platform::UniqueHandle;

DoorPeer peer(const std::string& host, const std::string& port) {
    return kem::ctl::doorPeer(kem::ctl::parseIpAddress(host), host, port);
}

class DoorKeeperTest : public testing::Test {
protected:
    using Clock = DoorKeeper::Clock;
    using Notices = std::vector<std::pair<DoorNotice, std::string>>;

    DoorKeeperTest()
        : door_(
              kem::encoder::TextReading{std::nullopt, "CP1251"},
              [this](const PlayoutItem& item) {
                  sent_.push_back(item.text);
                  return true;
              },
              {}, limits()),
          keeper_(allowed_, door_, notify_, [this] { return now_; }) {}

    static DoorLimits limits() {
        DoorLimits limits;
        limits.clients = 2;
        limits.idle = 10s;
        // Longer than the idle time: only the client's close sends its lone ARTIST.
        limits.pairWait = 1min;
        return limits;
    }

    // A client at `port` of the machine itself; no real socket behind it.
    void connect(const std::string& port) {
        const DoorPeer from = peer("127.0.0.1", port);
        ASSERT_TRUE(keeper_.welcomes(from));
        keeper_.add(UniqueHandle(), from);
    }

    Clock::time_point t0_ = Clock::now();
    Clock::time_point now_ = t0_;
    std::vector<std::string> sent_;
    Notices notices_;
    AllowedSenders allowed_;
    const DoorNotices notify_ = [this](DoorNotice notice, const std::string& where) {
        notices_.emplace_back(notice, where);
    };
    PlayoutDoor door_;
    DoorKeeper keeper_;
};

TEST_F(DoorKeeperTest, OnePastTheClientsLimitIsClosedAndReportedOncePerHost) {
    connect("5001");
    connect("5002");
    EXPECT_FALSE(keeper_.welcomes(peer("127.0.0.1", "5003")));
    EXPECT_FALSE(keeper_.welcomes(peer("127.0.0.1", "5004")));
    EXPECT_FALSE(keeper_.welcomes(peer("::1", "5005")));
    EXPECT_EQ(notices_, (Notices{{DoorNotice::TooManyClients, "127.0.0.1:5003"},
                                 {DoorNotice::TooManyClients, "[::1]:5005"}}));

    // A client gone makes room.
    keeper_.drop(keeper_.clients().front().id);
    EXPECT_TRUE(keeper_.welcomes(peer("127.0.0.1", "5006")));
}

TEST_F(DoorKeeperTest, ARefusedSenderIsReportedOnceAndNeverHeard) {
    const DoorPeer outside = peer("192.0.2.7", "4000");
    EXPECT_FALSE(keeper_.welcomes(outside));
    keeper_.takeDatagram(outside, "TEXT=intruder\r\n", false);
    // A peer of an address family the door doesn't know is no allowed sender.
    keeper_.takeDatagram(kem::ctl::doorPeer(std::nullopt, "?", "?"), "TEXT=unknown\r\n", false);
    EXPECT_TRUE(sent_.empty());
    EXPECT_TRUE(keeper_.clients().empty());
    EXPECT_EQ(notices_, (Notices{{DoorNotice::Refused, "192.0.2.7"}, {DoorNotice::Refused, "?"}}));

    keeper_.takeDatagram(peer("127.0.0.1", "4000"), "TEXT=ours", false);
    EXPECT_EQ(sent_, std::vector<std::string>{"ours"});
}

TEST_F(DoorKeeperTest, AQuietClientIsClosedAtItsIdleTimeAndItsLoneArtistGoes) {
    connect("5001");
    now_ = t0_ + 2s;
    std::string answers;
    keeper_.readEach([&](kem::ctl::DoorClient& client, std::size_t) {
        answers = keeper_.takeStream(client, "ARTIST=Band\r\n");
        return true;
    });
    EXPECT_EQ(answers, "+\r\n");
    EXPECT_EQ(keeper_.tend(), 1000ms);

    // The idle time counts from what the client sent last, and bounds the wait.
    now_ = t0_ + 11500ms;
    EXPECT_EQ(keeper_.tend(), 500ms);
    EXPECT_EQ(keeper_.clients().size(), 1u);
    EXPECT_TRUE(sent_.empty());

    now_ = t0_ + 12s;
    EXPECT_EQ(keeper_.tend(), 1000ms);
    EXPECT_TRUE(keeper_.clients().empty());
    EXPECT_EQ(sent_, std::vector<std::string>{"Band"});
}

}  // namespace
