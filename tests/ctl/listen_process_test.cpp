// kem-rds-ctl listen as a process, with the real library and the encoder emulator: a playout
// system's lines over UDP and TCP reach the air and the settings file, TCP gets the answers,
// senders from outside the machine are refused unless allowed, another host's IPv6 packet that
// claims this machine's IPv4 loopback address is refused, another user's program is refused
// over TCP and, with a token, over UDP, an over-long line is skipped and a flood goes out as its
// last title.
#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <netinet/ip6.h>
#include <netinet/udp.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "case_name.h"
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

// Runs `work` in a child process and returns its exit status; -1 when it did not end within
// `bound` (it is killed then).
int inChild(const std::function<int()>& work, std::chrono::milliseconds bound = 20s) {
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(work());
    if (child < 0)
        return -1;
    int status = 0;
    const bool ended =
        eventually([&] { return ::waitpid(child, &status, WNOHANG) == child; }, bound);
    if (!ended) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
        return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Becomes the user nobody (a child process's last act before it sends as another user would).
bool becomeNobody() {
    constexpr uid_t kNobody = 65534;
    return ::setgroups(0, nullptr) == 0 && ::setgid(kNobody) == 0 && ::setuid(kNobody) == 0;
}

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

// Four clients that send a byte and no line's end take every place: the playout system that
// comes next is served all the same, in the place of the one quiet the longest, and the others
// are closed once their line has waited its 10 seconds, long before the 2 minutes of silence.
TEST_F(ListenProcessTest, QuietClientsHoldNoPlaceFromThePlayoutSystem) {
    const std::uint16_t port = start("tcp://127.0.0.1:0");
    ASSERT_NE(port, 0);
    std::vector<std::unique_ptr<Sender>> quiet;
    for (int i = 0; i < 4; ++i) {
        quiet.push_back(std::make_unique<Sender>(true, port));
        ASSERT_TRUE(quiet.back()->ready());
        ASSERT_TRUE(quiet.back()->send("T"));
    }
    Sender playout(true, port);
    ASSERT_TRUE(playout.ready());
    ASSERT_TRUE(playout.send("TEXT=Past the quiet ones\r\n"));
    EXPECT_EQ(playout.receive(3), "+\r\n");
    ASSERT_TRUE(landed("Past the quiet ones")) << door_->err();

    for (const auto& client : quiet) {
        EXPECT_EQ(client->receive(1, 20s), "");
        EXPECT_TRUE(client->ended());
    }
    const Finished f = stop();
    EXPECT_EQ(f.status, 0) << f.err;
    EXPECT_NE(f.err.find("all places taken; closed 127.0.0.1:"), std::string::npos) << f.err;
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

// --- Other users of this machine -----------------------------------------------------------------

constexpr const char* kToken = "9f1c-e2a7-4b5d-8c03";

// Another user's program (nobody) sends to the door: over TCP it is refused unless
// --allow-local-users lets it in; over UDP a datagram carries no user, and --token keeps out one
// that does not start with the token.
struct LocalUserCase {
    const char* name;
    bool tcp;
    bool allowLocalUsers;
    bool token;           // the door started with --token
    bool nobodyHasToken;  // nobody's datagram starts with it
    bool taken;
    const char* refusal;  // what the door says, when refused
};

void PrintTo(const LocalUserCase& c, std::ostream* os) {
    *os << c.name;
}

class ListenLocalUserTest : public ListenProcessTest,
                            public testing::WithParamInterface<LocalUserCase> {};

TEST_P(ListenLocalUserTest, TakesAnotherUsersProgramOnlyWhenLetIn) {
    const LocalUserCase& c = GetParam();
    if (::geteuid() != 0)
        GTEST_SKIP() << "not root: the test can't send as another user";
    std::vector<std::string> options;
    if (c.allowLocalUsers)
        options.push_back("--allow-local-users");
    const std::string tokenLine = std::string("TOKEN=") + kToken + "\r\n";
    if (c.token) {
        const std::string path = dir_.file("door.token");
        writeFile(path, std::string(kToken) + "\n");
        ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
        options.insert(options.end(), {"--token", path});
    }
    const std::uint16_t port = start(c.tcp ? "tcp://127.0.0.1:0" : "udp://127.0.0.1:0", options);
    ASSERT_NE(port, 0);

    const int nobody = inChild([&] {
        if (!becomeNobody())
            return 3;
        Sender sender(c.tcp, port);
        if (!sender.ready() ||
            !sender.send((c.nobodyHasToken ? tokenLine : "") + "TEXT=From nobody\r\n"))
            return 2;
        if (!c.tcp)
            return 0;
        return sender.receive(3, 10s) == "+\r\n" ? 0 : 1;
    });
    ASSERT_NE(nobody, 3) << "cannot become nobody";
    ASSERT_NE(nobody, 2) << "nobody cannot send";
    if (c.tcp) {
        EXPECT_EQ(nobody == 0, c.taken) << "answered or closed";
    }
    if (c.refusal) {
        EXPECT_TRUE(eventually([&] { return door_->err().find(c.refusal) != std::string::npos; }))
            << door_->err();
    }

    // The owner's title after it: once it is on air, nobody's would have been too.
    Sender owner(c.tcp, port);
    ASSERT_TRUE(owner.ready());
    ASSERT_TRUE(owner.send((c.token ? tokenLine : "") + "TEXT=From the owner\r\n"));
    ASSERT_TRUE(landed("From the owner")) << door_->err();
    const Finished f = stop();
    EXPECT_EQ(f.status, 0) << f.err;
    const std::vector<std::string> sent = textsSent(*emulator_);
    EXPECT_EQ(std::find(sent.begin(), sent.end(), "\"From nobody\"") != sent.end(), c.taken)
        << f.err;
}

INSTANTIATE_TEST_SUITE_P(
    Users, ListenLocalUserTest,
    testing::Values(LocalUserCase{"TcpRefused", true, false, false, false, false,
                                  "a program of another user of this machine"},
                    LocalUserCase{"TcpLetInByAllowLocalUsers", true, true, false, false, true,
                                  nullptr},
                    LocalUserCase{"UdpWithoutTheTokenRefused", false, false, true, false, false,
                                  "does not start with the token"},
                    LocalUserCase{"UdpWithTheTokenTaken", false, false, true, true, true, nullptr}),
    kem::test::caseName<LocalUserCase>);

// The token file is a secret: one that others may read, or a link, is refused before the door
// opens; over UDP without a token the door says who may send.
TEST_F(ListenProcessTest, ATokenFileOthersMayReadIsRefusedAndUdpWithoutOneIsSaidToBeOpen) {
    const std::string path = dir_.file("shared.token");
    writeFile(path, std::string(kToken) + "\n");
    ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
    const std::string link = dir_.file("link.token");
    ASSERT_EQ(::symlink(path.c_str(), link.c_str()), 0);
    const std::string shortToken = dir_.file("short.token");
    writeFile(shortToken, "abc\n");
    ASSERT_EQ(::chmod(shortToken.c_str(), 0600), 0);
    for (const std::string& file : {path, link, shortToken}) {
        CtlProcess door(dir_.path(), {"listen", "udp://127.0.0.1:0", "--token", file},
                        kem::test::ctlEnvironment(settingsPath()), "");
        const Finished f = door.finish();
        EXPECT_EQ(f.status, 1) << file;
        EXPECT_NE(f.err.find("cannot use the token file " + file), std::string::npos) << f.err;
        EXPECT_EQ(f.out.find("Listening"), std::string::npos) << f.out;
    }

    ASSERT_NE(start("udp://127.0.0.1:0"), 0);
    EXPECT_TRUE(eventually([&] {
        return door_->err().find("over UDP without --token, a program of any user") !=
               std::string::npos;
    })) << door_->err();
    const Finished f = stop();
    EXPECT_EQ(f.status, 0) << f.err;
}

// --- Another host on the link
// ----------------------------------------------------------------------

// A second host: a network namespace joined to this one by a veth pair, with an IPv6 address on
// each end. Removed with the namespace (which takes its end of the pair, and so the pair, along).
class SecondHost {
public:
    SecondHost() {
        const std::string id = std::to_string(::getpid());
        name_ = "kem-door-" + id;
        theirLink_ = "kd" + id + "a";
        ourLink_ = "kd" + id + "b";
        char prefix[32];
        std::snprintf(prefix, sizeof prefix,
                      "fd00:6b65:%x::", static_cast<unsigned>(::getpid()) & 0xffff);
        ours_ = std::string(prefix) + "1";
        theirs_ = std::string(prefix) + "2";
        if (!run("ip netns add " + name_)) {
            why_ = "cannot make a network namespace (ip netns add)";
            return;
        }
        made_ = true;
        const std::string in = "ip -n " + name_ + " ";
        ready_ = run(in + "link add " + theirLink_ + " type veth peer name " + ourLink_) &&
                 run(in + "link set " + ourLink_ + " netns " + id) &&
                 run(in + "addr add " + theirs_ + "/64 dev " + theirLink_ + " nodad") &&
                 run(in + "link set " + theirLink_ + " up") && run(in + "link set lo up") &&
                 run("ip addr add " + ours_ + "/64 dev " + ourLink_ + " nodad") &&
                 run("ip link set " + ourLink_ + " up");
        if (!ready_)
            why_ = "cannot join the namespace with a veth pair";
    }
    ~SecondHost() {
        if (made_)
            (void)run("ip netns del " + name_);
    }
    SecondHost(const SecondHost&) = delete;
    SecondHost& operator=(const SecondHost&) = delete;

    [[nodiscard]] bool ready() const { return ready_; }
    [[nodiscard]] bool made() const { return made_; }
    [[nodiscard]] const std::string& why() const { return why_; }
    [[nodiscard]] const std::string& ours() const { return ours_; }
    [[nodiscard]] const std::string& theirs() const { return theirs_; }

    // Sends from the second host a UDP datagram of `payload` to `port` of our address, with
    // `source` written as its source address, whatever it is: a raw IPv6 socket (IPPROTO_RAW,
    // which takes the whole packet, IPv6 header included) in the namespace, the UDP header and
    // its checksum built here. True when it went.
    [[nodiscard]] bool sendUdp(const std::string& source, std::uint16_t port,
                               const std::string& payload) const {
        return inChild([&] {
                   const int space = ::open(("/run/netns/" + name_).c_str(), O_RDONLY | O_CLOEXEC);
                   if (space < 0 || ::setns(space, CLONE_NEWNET) != 0)
                       return 1;
                   const int fd = ::socket(AF_INET6, SOCK_RAW, IPPROTO_RAW);
                   if (fd < 0)
                       return 2;
                   std::vector<std::uint8_t> packet(sizeof(ip6_hdr) + sizeof(udphdr) +
                                                    payload.size());
                   ip6_hdr ip{};
                   ip.ip6_flow = htonl(6u << 28);
                   ip.ip6_plen = htons(static_cast<std::uint16_t>(sizeof(udphdr) + payload.size()));
                   ip.ip6_nxt = IPPROTO_UDP;
                   ip.ip6_hlim = 64;
                   if (::inet_pton(AF_INET6, source.c_str(), &ip.ip6_src) != 1 ||
                       ::inet_pton(AF_INET6, ours_.c_str(), &ip.ip6_dst) != 1)
                       return 3;
                   udphdr udp{};
                   udp.uh_sport = htons(40000);
                   udp.uh_dport = htons(port);
                   udp.uh_ulen = ip.ip6_plen;
                   std::memcpy(packet.data() + sizeof ip + sizeof udp, payload.data(),
                               payload.size());
                   udp.uh_sum = htons(udpChecksum(ip, udp, payload));
                   std::memcpy(packet.data(), &ip, sizeof ip);
                   std::memcpy(packet.data() + sizeof ip, &udp, sizeof udp);
                   sockaddr_in6 to{};
                   to.sin6_family = AF_INET6;
                   to.sin6_addr = ip.ip6_dst;
                   const ssize_t sent = ::sendto(fd, packet.data(), packet.size(), 0,
                                                 reinterpret_cast<const sockaddr*>(&to), sizeof to);
                   return sent == static_cast<ssize_t>(packet.size()) ? 0 : 4;
               }) == 0;
    }

private:
    static bool run(const std::string& command) {
        return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
    }

    // The UDP checksum over IPv6 (RFC 8200 8.1): the pseudo-header of both addresses, the
    // length and the next header, then the UDP header and the payload, in 16-bit words.
    static std::uint16_t udpChecksum(const ip6_hdr& ip, const udphdr& udp,
                                     const std::string& payload) {
        std::vector<std::uint8_t> bytes;
        const auto put = [&](const void* data, std::size_t size) {
            const auto* at = static_cast<const std::uint8_t*>(data);
            bytes.insert(bytes.end(), at, at + size);
        };
        put(&ip.ip6_src, sizeof ip.ip6_src);
        put(&ip.ip6_dst, sizeof ip.ip6_dst);
        const std::uint32_t length = htonl(static_cast<std::uint32_t>(ntohs(udp.uh_ulen)));
        put(&length, sizeof length);
        const std::array<std::uint8_t, 4> next{0, 0, 0, IPPROTO_UDP};
        put(next.data(), next.size());
        put(&udp, sizeof udp);
        put(payload.data(), payload.size());
        if (bytes.size() % 2 != 0)
            bytes.push_back(0);
        std::uint32_t sum = 0;
        for (std::size_t i = 0; i < bytes.size(); i += 2)
            sum += static_cast<std::uint32_t>(bytes[i] << 8 | bytes[i + 1]);
        while (sum >> 16)
            sum = (sum & 0xffff) + (sum >> 16);
        const auto folded = static_cast<std::uint16_t>(~sum);
        return folded == 0 ? 0xffff : folded;
    }

    std::string name_;
    std::string theirLink_;
    std::string ourLink_;
    std::string ours_;
    std::string theirs_;
    std::string why_;
    bool made_ = false;
    bool ready_ = false;
};

// Another host's native IPv6 datagram to the door on [::] that claims an IPv4-mapped source is
// no IPv4 sender, and ::ffff:127.0.0.1 is not this machine: refused, whatever --allow holds in
// its mapped form. A true IPv6 sender of an allowed network shows the way is open.
struct SecondHostCase {
    const char* name;
    const char* source;  // nothing: the second host's own address
    const char* allow;   // nothing: the second host's network
    bool taken;
};

void PrintTo(const SecondHostCase& c, std::ostream* os) {
    *os << c.name;
}

class ListenSecondHostTest : public ListenProcessTest,
                             public testing::WithParamInterface<SecondHostCase> {};

TEST_P(ListenSecondHostTest, TakesOnlyWhatTrulyCameFromAnAllowedSender) {
    const SecondHostCase& c = GetParam();
    if (::geteuid() != 0)
        GTEST_SKIP() << "not root: the test may not make a network namespace for a second host";
    const SecondHost host;
    if (!host.made())
        GTEST_SKIP() << host.why();
    ASSERT_TRUE(host.ready()) << host.why();
    const std::string source = c.source ? c.source : host.theirs();
    const std::string allow = c.allow ? c.allow : host.theirs() + "/64";
    const std::uint16_t port = start("udp://[::]:0", {"--allow", allow});
    ASSERT_NE(port, 0);

    ASSERT_TRUE(host.sendUdp(source, port, "TEXT=From the link\r\n"));
    if (c.taken) {
        EXPECT_TRUE(landed("From the link")) << door_->err();
    } else {
        EXPECT_TRUE(eventually([&] {
            return door_->err().find("refused " + source + ": its source can't be true") !=
                   std::string::npos;
        })) << door_->err();
        Sender local(false, port);
        ASSERT_TRUE(local.ready());
        ASSERT_TRUE(local.send("TEXT=From here\r\n"));
        ASSERT_TRUE(landed("From here")) << door_->err();
    }
    const Finished f = stop();
    EXPECT_EQ(f.status, 0) << f.err;
    const std::vector<std::string> sent = textsSent(*emulator_);
    EXPECT_EQ(std::find(sent.begin(), sent.end(), "\"From the link\"") != sent.end(), c.taken)
        << f.err;
}

INSTANTIATE_TEST_SUITE_P(
    Sources, ListenSecondHostTest,
    testing::Values(SecondHostCase{"MappedLoopbackRefused", "::ffff:127.0.0.1", "192.0.2.0/24",
                                   false},
                    SecondHostCase{"MappedLoopbackRefusedWithItsMappedNetworkAllowed",
                                   "::ffff:127.0.0.1", "::ffff:127.0.0.0/104", false},
                    SecondHostCase{"MappedSourceOfAnAllowedNetworkRefused", "::ffff:192.0.2.7",
                                   "::ffff:192.0.2.0/120", false},
                    SecondHostCase{"TrueIpv6SenderTaken", nullptr, nullptr, true}),
    kem::test::caseName<SecondHostCase>);

}  // namespace
