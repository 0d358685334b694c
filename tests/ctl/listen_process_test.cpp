// kem-rds-ctl listen as a process, with the real library and the encoder emulator: a playout
// system's lines over UDP and TCP reach the air and the settings file, TCP gets the answers,
// senders from outside the machine are refused unless allowed, an over-long line is skipped and
// a flood goes out as its last title.
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "ctl_process.h"
#include "emulator_process.h"
#include "temp_dir.h"

namespace {

using namespace std::chrono_literals;
using kem::test::CtlProcess;
using kem::test::EmulatorProcess;
using kem::test::EmulatorState;
using kem::test::Finished;
using kem::test::readFile;
using kem::test::TempDir;
using kem::test::textsSent;
using kem::test::writeFile;

// Waits at most `bound` for `holds`.
bool eventually(const std::function<bool()>& holds, std::chrono::milliseconds bound = 20s) {
    const auto until = std::chrono::steady_clock::now() + bound;
    while (!holds()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// A non-loopback IPv4 address of this machine, up; none when it has no network but loopback.
std::optional<std::string> outsideAddress() {
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0)
        return std::nullopt;
    std::optional<std::string> found;
    for (const ifaddrs* at = list; at && !found; at = at->ifa_next) {
        if (!at->ifa_addr || at->ifa_addr->sa_family != AF_INET || !(at->ifa_flags & IFF_UP) ||
            (at->ifa_flags & IFF_LOOPBACK))
            continue;
        char text[INET_ADDRSTRLEN];
        const auto* v4 = reinterpret_cast<const sockaddr_in*>(at->ifa_addr);
        if (::inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text) &&
            std::string(text).rfind("127.", 0) != 0)
            found = text;
    }
    ::freeifaddrs(list);
    return found;
}

// A playout system's end of the door: a socket bound to `from`, UDP or TCP to 127.0.0.1:port.
class Sender {
public:
    Sender(bool tcp, std::uint16_t port, const std::string& from = "127.0.0.1")
        : fd_(::socket(AF_INET, tcp ? SOCK_STREAM : SOCK_DGRAM, 0)) {
        sockaddr_in local{};
        local.sin_family = AF_INET;
        ::inet_pton(AF_INET, from.c_str(), &local.sin_addr);
        bound_ = ::bind(fd_, reinterpret_cast<const sockaddr*>(&local), sizeof local) == 0;
        sockaddr_in door{};
        door.sin_family = AF_INET;
        door.sin_port = htons(port);
        ::inet_pton(AF_INET, "127.0.0.1", &door.sin_addr);
        // Both bound: the datagrams leave from `from`.
        connected_ = ::connect(fd_, reinterpret_cast<const sockaddr*>(&door), sizeof door) == 0;
    }
    ~Sender() { ::close(fd_); }
    Sender(const Sender&) = delete;
    Sender& operator=(const Sender&) = delete;

    [[nodiscard]] bool ready() const { return bound_ && connected_; }

    bool send(const std::string& bytes) {
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            done += static_cast<std::size_t>(n);
        }
        return true;
    }

    // What came back until `count` bytes or the end of the stream, at most `bound`.
    std::string receive(std::size_t count, std::chrono::milliseconds bound = 20s) {
        std::string got;
        const auto until = std::chrono::steady_clock::now() + bound;
        while (got.size() < count) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                until - std::chrono::steady_clock::now());
            pollfd entry{fd_, POLLIN, 0};
            if (left.count() <= 0 || ::poll(&entry, 1, static_cast<int>(left.count())) <= 0)
                break;
            char buffer[4096];
            const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
            if (n <= 0) {
                ended_ = true;
                break;
            }
            got.append(buffer, static_cast<std::size_t>(n));
        }
        return got;
    }
    [[nodiscard]] bool ended() const { return ended_; }

private:
    int fd_;
    bool bound_ = false;
    bool connected_ = false;
    bool ended_ = false;
};

class ListenProcessTest : public testing::Test {
protected:
    [[nodiscard]] std::string settingsPath() const { return dir_.file("rds_dll.ini"); }

    // Starts kem-rds-ctl --verbose listen ADDRESS (and `more`) against the emulator; returns the
    // port of the address it printed.
    std::uint16_t start(const std::string& address, const std::vector<std::string>& more = {},
                        bool uecp = false) {
        emulator_.emplace(dir_.path(), uecp ? std::vector<std::string>{"--protocol", "uecp"}
                                            : std::vector<std::string>{});
        kem::test::writeCtlSettings(settingsPath(), emulator_->linkPath());
        if (uecp)
            writeFile(settingsPath(), readFile(settingsPath()) + "[Encoder]\nProtocol=UECP\n");
        std::vector<std::string> arguments{"--verbose", "listen", address};
        arguments.insert(arguments.end(), more.begin(), more.end());
        door_.emplace(dir_.path(), arguments, kem::test::ctlEnvironment(settingsPath()), "");
        const std::regex listening("Listening on (udp|tcp)://[^\\n]*:([0-9]+)\\n");
        std::smatch found;
        std::string out;
        EXPECT_TRUE(eventually([&] {
            out = door_->out();
            return std::regex_search(out, found, listening);
        })) << door_->err();
        return found.empty() ? 0 : static_cast<std::uint16_t>(std::stoi(found[2].str()));
    }

    bool landed(const std::string& text) {
        return emulator_->waitForLogLine("\"" + text + "\"", 20s).has_value();
    }

    Finished stop() {
        door_->signal(SIGTERM);
        return door_->finish();
    }

    TempDir dir_;
    std::optional<EmulatorProcess> emulator_;
    std::optional<CtlProcess> door_;
};

TEST_F(ListenProcessTest, UdpTitlesReachTheAirAndTheSettingsFile) {
    const std::uint16_t port = start("udp://127.0.0.1:0");
    ASSERT_NE(port, 0);
    Sender playout(false, port);
    ASSERT_TRUE(playout.ready());

    ASSERT_TRUE(playout.send("TEXT=Artist - Title\r\n"));
    ASSERT_TRUE(landed("Artist - Title")) << door_->err();
    EXPECT_TRUE(eventually([&] {
        return readFile(settingsPath()).find("\n4=\"Artist - Title\"\n") != std::string::npos;
    })) << readFile(settingsPath());
    // Printed as it happened, not at the end.
    EXPECT_TRUE(eventually([&] {
        return door_->out().find(": \"TEXT=Artist - Title\", answered +") != std::string::npos;
    })) << door_->out();

    // The pair in two datagrams; then a title in the code page (windows-1251 here).
    ASSERT_TRUE(playout.send("ARTIST=Band\r\n"));
    ASSERT_TRUE(playout.send("TITLE=Song\r\n"));
    ASSERT_TRUE(landed("Band - Song")) << door_->err();
    std::this_thread::sleep_for(600ms);  // past the pace of the burst
    ASSERT_TRUE(playout.send("DPS=\xcd\xee\xe2\xee\xf1\xf2\xe8\r"));
    EXPECT_TRUE(eventually([&] {
        return readFile(settingsPath()).find("\n4=\"Новости\"\n") != std::string::npos;
    })) << readFile(settingsPath());

    const Finished f = stop();
    EXPECT_EQ(f.status, 0) << f.err;
}

// A playout system's ARTIST= and TITLE= lines are an item: the encoder gets the text and the RT+
// tags of the artist (content type 4) and the title (1) in it.
TEST_F(ListenProcessTest, AnArtistAndTitlePairIsTaggedForRtPlus) {
    const std::uint16_t port = start("udp://127.0.0.1:0", {}, true);
    ASSERT_NE(port, 0);
    Sender playout(false, port);
    ASSERT_TRUE(playout.ready());
    ASSERT_TRUE(playout.send("TITLE=Song\r\nARTIST=Band\r\n"));
    const auto state = emulator_->waitForState([](const EmulatorState& s) {
        return s.has("rt_plus") && s.bytes("text") == "Band - Song";
    });
    ASSERT_TRUE(state) << door_->err() << emulator_->standardError();
    // toggle, running, then type, start and length of each tag
    EXPECT_EQ(state->at("rt_plus").substr(2), "1,4,0,4,1,7,4");
    const Finished f = stop();
    EXPECT_EQ(f.status, 0) << f.err;
}

// A playout system on Windows may start its datagrams, or its stream, with a byte-order mark; a
// value that is blank or no text is answered as a bad one and never sent.
TEST_F(ListenProcessTest, AMarkedDatagramIsTakenWithTheMarkOff) {
    const std::uint16_t udpPort = start("udp://127.0.0.1:0");
    ASSERT_NE(udpPort, 0);
    Sender datagrams(false, udpPort);
    ASSERT_TRUE(datagrams.ready());
    ASSERT_TRUE(datagrams.send("\xEF\xBB\xBFTEXT=With a mark\r\n"));
    ASSERT_TRUE(landed("With a mark")) << door_->err() << door_->out();
    EXPECT_TRUE(eventually([&] {
        return readFile(settingsPath()).find("\n4=\"With a mark\"\n") != std::string::npos;
    })) << readFile(settingsPath());
    EXPECT_EQ(stop().status, 0);
}

TEST_F(ListenProcessTest, AMarkedStreamIsReadAndWhatIsNoTitleIsABadValue) {
    const std::uint16_t tcpPort = start("tcp://127.0.0.1:0");
    ASSERT_NE(tcpPort, 0);
    Sender stream(true, tcpPort);
    ASSERT_TRUE(stream.ready());
    ASSERT_TRUE(stream.send("\xEF\xBB\xBFTEXT=   \r\nTEXT=\x01\x02\x03\r\nTEXT=Last\r\n"));
    EXPECT_EQ(stream.receive(9), "-\r\n-\r\n+\r\n");
    ASSERT_TRUE(landed("Last")) << door_->err();
    EXPECT_EQ(textsSent(*emulator_), std::vector<std::string>{"\"Last\""});
    EXPECT_EQ(stop().status, 0);
}

TEST_F(ListenProcessTest, TcpLinesAreAnsweredAndAnOverLongOneIsSkipped) {
    const std::uint16_t port = start("tcp://127.0.0.1:0");
    ASSERT_NE(port, 0);
    Sender playout(true, port);
    ASSERT_TRUE(playout.ready());

    ASSERT_TRUE(playout.send("TEXT=Over TCP\r\n"));
    EXPECT_EQ(playout.receive(3), "+\r\n");
    ASSERT_TRUE(landed("Over TCP")) << door_->err();

    ASSERT_TRUE(playout.send("PS=RADIO\r\nTEXT=\r\n" + std::string(2000, 'x') +
                             "\r\nTEXT=After the long line\r\n"));
    EXPECT_EQ(playout.receive(12), "!\r\n-\r\n-\r\n+\r\n");
    ASSERT_TRUE(landed("After the long line")) << door_->err();
    EXPECT_NE(door_->out().find("a line longer than 512 bytes, answered -"), std::string::npos)
        << door_->out();

    const Finished f = stop();
    EXPECT_EQ(f.status, 0) << f.err;
    EXPECT_EQ(f.err, "");
}

TEST_F(ListenProcessTest, AFloodGoesOutAsItsLastTitle) {
    const std::uint16_t port = start("tcp://127.0.0.1:0");
    ASSERT_NE(port, 0);
    Sender playout(true, port);
    ASSERT_TRUE(playout.ready());

    constexpr int kLines = 2000;
    std::string flood;
    for (int i = 1; i <= kLines; ++i)
        flood += "TEXT=Flood " + std::to_string(i) + "\r\n";
    ASSERT_TRUE(playout.send(flood));
    const std::string answers = playout.receive(3 * kLines);
    EXPECT_EQ(answers.size(), 3u * kLines);
    EXPECT_EQ(answers.find_first_not_of("+\r\n"), std::string::npos);
    ASSERT_TRUE(landed("Flood " + std::to_string(kLines))) << door_->err();
    std::this_thread::sleep_for(1s);

    // Titles that came faster than the pace were replaced, not queued.
    const std::vector<std::string> sent = textsSent(*emulator_);
    EXPECT_LT(sent.size(), 50u);
    EXPECT_EQ(sent.back(), "\"Flood " + std::to_string(kLines) + "\"");
    const Finished f = stop();
    EXPECT_EQ(f.status, 0) << f.err;
}

// Bound to every address, the door still takes only this machine's loopback senders unless
// --allow names a network; a refused sender is reported once.
struct ForeignCase {
    const char* name;
    bool tcp;
    bool allow;
};

void PrintTo(const ForeignCase& c, std::ostream* os) {
    *os << c.name;
}

class ListenForeignTest : public ListenProcessTest,
                          public testing::WithParamInterface<ForeignCase> {};

TEST_P(ListenForeignTest, TakesAnOutsideSenderOnlyWhenAllowed) {
    const ForeignCase& c = GetParam();
    const std::optional<std::string> outside = outsideAddress();
    if (!outside)
        GTEST_SKIP() << "this machine has no network address but loopback";
    std::vector<std::string> more;
    if (c.allow)
        more = {"--allow", *outside + "/32"};
    const std::uint16_t port = start(c.tcp ? "tcp://0.0.0.0:0" : "udp://0.0.0.0:0", more);
    ASSERT_NE(port, 0);

    {
        Sender foreign(c.tcp, port, *outside);
        ASSERT_TRUE(foreign.ready()) << "cannot send from " << *outside;
        ASSERT_TRUE(foreign.send("TEXT=From outside\r\n"));
        if (c.tcp) {
            // Refused: closed at once, no answer; allowed: answered.
            EXPECT_EQ(foreign.receive(3), c.allow ? "+\r\n" : "");
            EXPECT_EQ(foreign.ended(), !c.allow);
        }
    }
    {
        Sender again(c.tcp, port, *outside);
        (void)again.send("TEXT=From outside again\r\n");
        if (c.tcp)
            (void)again.receive(3, 2s);
    }
    Sender local(c.tcp, port);
    ASSERT_TRUE(local.ready());
    ASSERT_TRUE(local.send("TEXT=From here\r\n"));
    ASSERT_TRUE(landed("From here")) << door_->err();

    const Finished f = stop();
    EXPECT_EQ(f.status, 0) << f.err;
    const std::vector<std::string> sent = textsSent(*emulator_);
    const bool foreignSent = std::find(sent.begin(), sent.end(), "\"From outside\"") != sent.end();
    EXPECT_EQ(foreignSent, c.allow);
    const std::string refused = "kem-rds-ctl: refused " + *outside + ": not an allowed sender";
    if (c.allow) {
        EXPECT_EQ(f.err.find("refused"), std::string::npos) << f.err;
    } else {
        const auto first = f.err.find(refused);
        EXPECT_NE(first, std::string::npos) << f.err;
        EXPECT_EQ(f.err.find(refused, first + 1), std::string::npos) << "reported twice: " << f.err;
    }
}

INSTANTIATE_TEST_SUITE_P(Senders, ListenForeignTest,
                         testing::Values(ForeignCase{"UdpRefused", false, false},
                                         ForeignCase{"UdpAllowed", false, true},
                                         ForeignCase{"TcpRefused", true, false},
                                         ForeignCase{"TcpAllowed", true, true}),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
