// The encoder library's link against what another user or a misbehaving encoder can do: a
// pseudo-terminal that belongs to someone else, one device under two names, an encoder that
// floods the line, refuses the connection or hangs up; settings that can't be used; and a host
// program without a Qt application, which must see nothing on standard error.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "encoder_peer.h"
#include "library_settings.h"
#include "rds_dll.h"
#include "temp_dir.h"

// Under AddressSanitizer the resident size grows by itself (freed memory waits in quarantine,
// stack frames live on the heap), so only the plain build measures what the library keeps.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kResidentSizeIsTheLibrarys = false;
#else
constexpr bool kResidentSizeIsTheLibrarys = true;
#endif

namespace {

using kem::test::AckMode;
using kem::test::EncoderPeer;
using kem::test::LibrarySettings;
using kem::test::PeerBehaviour;
using kem::test::PeerWire;
using kem::test::TempDir;

constexpr uid_t kNobody = 65534;

// The process's resident size in KiB.
long residentKib() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    return -1;
}

// A loopback port that nothing listens on.
std::uint16_t closedPort(int type) {
    const int fd = ::socket(AF_INET, type, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), size);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    ::close(fd);
    return ntohs(address.sin_port);
}

TEST(LinkHardening, PseudoTerminalOfAnotherUserIsNotOpened) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to give a pseudo-terminal to another user";
    TempDir dir;
    EncoderPeer peer(PeerWire::Pty);
    const std::string link = dir.file("encoder");
    std::filesystem::create_symlink(peer.ptyPath(), link);
    LibrarySettings settings(dir, link);
    ASSERT_EQ(OpenPortRDS(), RDS_PORT_OPEN);
    ClosePortRDS();

    ASSERT_EQ(::chown(peer.ptyPath().c_str(), kNobody, static_cast<gid_t>(-1)), 0);
    peer.reset();
    EXPECT_EQ(OpenPortRDS(), RDS_PORT_NOT_OPENED)
        << "a stale link to a pseudo-terminal now another user's";
    EXPECT_EQ(VaroPI(1), RDS_ERR_NO_PORT);
    ClosePortRDS();
    SaveStIniFile(peer.ptyPath().c_str(), 1);
    EXPECT_EQ(OpenPortRDS(), RDS_PORT_NOT_OPENED) << "the pseudo-terminal by its own path";
    ClosePortRDS();
    EXPECT_TRUE(peer.bytes(1).empty()) << "nothing was written to it";

    ASSERT_EQ(::chown(peer.ptyPath().c_str(), ::geteuid(), static_cast<gid_t>(-1)), 0);
    EXPECT_EQ(OpenPortRDS(), RDS_PORT_OPEN);
}

TEST(LinkHardening, OneDeviceUnderTwoNamesIsOpenedOnce) {
    TempDir dir;
    EncoderPeer peer(PeerWire::Pty);
    const std::string link = dir.file("encoder");
    std::filesystem::create_symlink(peer.ptyPath(), link);
    LibrarySettings settings(dir, link);

    ASSERT_EQ(OpenPortRDS(), RDS_PORT_OPEN);
    const int other = ::open(peer.ptyPath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(other, 0);
    EXPECT_NE(::flock(other, LOCK_EX | LOCK_NB), 0) << "the device is locked while open";
    ClosePortRDS();

    ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
    EXPECT_EQ(OpenPortRDS(), RDS_PORT_NOT_OPENED)
        << "opened by its real path elsewhere, refused through the link";
    ClosePortRDS();
    ::close(other);
    EXPECT_EQ(OpenPortRDS(), RDS_PORT_OPEN);
}

// Two of our programs at once (a playout system's text while the clock timer runs): the second
// waits for the first to close, for a while, instead of failing at once.
TEST(LinkHardening, ADeviceHeldForAMomentIsWaitedFor) {
    TempDir dir;
    EncoderPeer peer(PeerWire::Pty);
    const std::string link = dir.file("encoder");
    std::filesystem::create_symlink(peer.ptyPath(), link);
    LibrarySettings settings(dir, link);
    const int other = ::open(peer.ptyPath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(other, 0);
    ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
    std::thread holder([other] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        ::flock(other, LOCK_UN);
    });
    EXPECT_EQ(OpenPortRDS(), RDS_PORT_OPEN);
    holder.join();
    ClosePortRDS();
    ::close(other);
}

struct FloodCase {
    const char* name;
    PeerWire wire;
    const char* encoderSection;
    int calls;
};

void PrintTo(const FloodCase& c, std::ostream* out) {
    *out << c.name;
}

class FloodingEncoder : public testing::TestWithParam<FloodCase> {};

// The encoder sends without pause while the port is open; the library keeps what it reads in a
// fixed buffer, so many calls later the process is no bigger.
TEST_P(FloodingEncoder, CostsNoMemory) {
    const FloodCase& c = GetParam();
    TempDir dir;
    EncoderPeer peer(c.wire, {.ack = AckMode::Positive, .flood = true});
    LibrarySettings settings(dir, peer.port());
    settings.append(c.encoderSection);
    ASSERT_EQ(OpenPortRDS(), RDS_PORT_OPEN);
    for (int i = 0; i < 200; ++i)
        VaroPI(static_cast<uint16_t>(i));
    const long before = residentKib();
    int failures = 0;
    for (int i = 0; i < c.calls; ++i)
        failures += VaroPI(static_cast<uint16_t>(i)) < 0;
    const long after = residentKib();
    std::cout << c.name << ": resident " << before << " KiB before, " << after << " KiB after "
              << c.calls << " calls\n";
    EXPECT_EQ(failures, 0);
    if (kResidentSizeIsTheLibrarys) {
        EXPECT_LT(after - before, 4096);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Protocols, FloodingEncoder,
    testing::Values(FloodCase{"BytesOverPty", PeerWire::Pty, "", 60'000},
                    FloodCase{"UecpOverTcp", PeerWire::Tcp, "[Encoder]\nProtocol=UECP\n", 60'000},
                    FloodCase{"UecpAcknowledgedOverPty", PeerWire::Pty,
                              "[Encoder]\nProtocol=UECP\nAcknowledge=1\n", 2'000}),
    [](const auto& row) { return std::string(row.param.name); });

struct UnusableCase {
    const char* name;
    const char* port;  // null: the live peer's
    const char* section;
};

void PrintTo(const UnusableCase& c, std::ostream* out) {
    *out << c.name;
}

class UnusableSettings : public testing::TestWithParam<UnusableCase> {};

// A value that can't be used fails the open, though an encoder is there to be reached.
TEST_P(UnusableSettings, FailTheOpen) {
    const UnusableCase& c = GetParam();
    TempDir dir;
    EncoderPeer peer(PeerWire::Tcp, {.ack = AckMode::Positive});
    LibrarySettings settings(dir, c.port ? c.port : peer.port());
    settings.append(c.section);
    EXPECT_EQ(OpenPortRDS(), RDS_PORT_NOT_OPENED);
    EXPECT_EQ(VaroPI(1), RDS_ERR_NO_PORT);
    ClosePortRDS();
    EXPECT_TRUE(peer.bytes(1).empty());
}

INSTANTIATE_TEST_SUITE_P(
    Values, UnusableSettings,
    testing::Values(
        UnusableCase{"UnknownProtocol", nullptr, "[Encoder]\nProtocol=FOO\n"},
        UnusableCase{"SiteAbove1023", nullptr, "[Encoder]\nProtocol=UECP\nSite=2000\n"},
        UnusableCase{"NegativeSite", nullptr, "[Encoder]\nProtocol=UECP\nSite=-1\n"},
        UnusableCase{"EncoderAbove63", nullptr, "[Encoder]\nProtocol=UECP\nEncoder=64\n"},
        UnusableCase{"AcknowledgeNotABit", nullptr, "[Encoder]\nProtocol=UECP\nAcknowledge=yes\n"},
        UnusableCase{"UrlWithoutPort", "tcp://127.0.0.1", ""},
        UnusableCase{"UrlWithEmptyPort", "udp://127.0.0.1:", ""},
        UnusableCase{"PortZero", "tcp://127.0.0.1:0", ""},
        UnusableCase{"PortAbove65535", "tcp://127.0.0.1:65536", ""},
        UnusableCase{"Ipv6WithoutBrackets", "tcp://::1:4001", ""},
        UnusableCase{"NoHost", "tcp://:4001", ""},
        UnusableCase{"UnresolvableHost", "tcp://no-such-host.invalid:4001", ""}),
    [](const auto& row) { return std::string(row.param.name); });

// What stands between the library and a running encoder, and the cause RDSLastError() names for
// it; a port held by another process is held by a child that locks the device as the library
// does.
enum class Obstacle { None, MissingDevice, HeldByAnotherProcess, RefusedTcp, RegularFile, NoPort };

struct CauseCase {
    const char* name;
    Obstacle obstacle;
    const char* cause;
};

void PrintTo(const CauseCase& c, std::ostream* out) {
    *out << c.name;
}

class OpenFailureCause : public testing::TestWithParam<CauseCase> {};

TEST_P(OpenFailureCause, IsNamedByRdsLastErrorUntilTheNextOpen) {
    const CauseCase& c = GetParam();
    TempDir dir;
    EncoderPeer peer(PeerWire::Pty);
    std::string port = peer.ptyPath();
    int release[2] = {-1, -1};
    pid_t holder = -1;
    switch (c.obstacle) {
        case Obstacle::None:
            break;
        case Obstacle::MissingDevice:
            port = dir.file("no-such-port");
            break;
        case Obstacle::HeldByAnotherProcess: {
            int locked[2];
            ASSERT_EQ(::pipe(locked), 0);
            ASSERT_EQ(::pipe(release), 0);
            holder = ::fork();
            ASSERT_GE(holder, 0);
            if (holder == 0) {
                ::close(release[1]);
                const int fd = ::open(peer.ptyPath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
                const char ok = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0 ? '1' : '0';
                (void)!::write(locked[1], &ok, 1);
                char end = 0;
                // Until the test closes its end, or a minute at most.
                ::alarm(60);
                (void)!::read(release[0], &end, 1);
                ::_exit(0);
            }
            ::close(locked[1]);
            ::close(release[0]);
            char ok = 0;
            ASSERT_EQ(::read(locked[0], &ok, 1), 1);
            ::close(locked[0]);
            ASSERT_EQ(ok, '1') << "the child could not lock the device";
            break;
        }
        case Obstacle::RefusedTcp:
            port = "tcp://127.0.0.1:" + std::to_string(closedPort(SOCK_STREAM));
            break;
        case Obstacle::RegularFile:
            port = dir.file("plain.txt");
            kem::test::writeFile(port, "not a port");
            break;
        case Obstacle::NoPort:
            port.clear();
            break;
    }
    LibrarySettings settings(dir, port);
    EXPECT_EQ(OpenPortRDS(), c.obstacle == Obstacle::None ? RDS_PORT_OPEN : RDS_PORT_NOT_OPENED);
    ClosePortRDS();
    EXPECT_STREQ(RDSLastError(), c.cause) << "kept after the close";
    if (holder > 0) {
        ::close(release[1]);
        ::waitpid(holder, nullptr, 0);
        // Free again: the next open finds the encoder, and the cause is gone.
        EXPECT_EQ(OpenPortRDS(), RDS_PORT_OPEN);
        EXPECT_STREQ(RDSLastError(), "");
        ClosePortRDS();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Causes, OpenFailureCause,
    testing::Values(CauseCase{"RunningEncoder", Obstacle::None, ""},
                    CauseCase{"MissingDevice", Obstacle::MissingDevice,
                              "No such file or directory"},
                    CauseCase{"HeldByAnotherProcess", Obstacle::HeldByAnotherProcess,
                              "busy: held by another program"},
                    CauseCase{"RefusedTcp", Obstacle::RefusedTcp, "Connection refused"},
                    CauseCase{"RegularFile", Obstacle::RegularFile, "not a serial device"},
                    CauseCase{"NoPort", Obstacle::NoPort, "no port is set"}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(LinkFailures, RefusedTcpPortFailsTheOpen) {
    TempDir dir;
    LibrarySettings settings(dir, "tcp://127.0.0.1:" + std::to_string(closedPort(SOCK_STREAM)));
    for (const char* protocol : {"KEM", "UECP"}) {
        SCOPED_TRACE(protocol);
        settings.append(std::string("[Encoder]\nProtocol=") + protocol + "\n");
        EXPECT_EQ(OpenPortRDS(), RDS_PORT_NOT_OPENED);
        EXPECT_EQ(VaroPI(1), RDS_ERR_NO_PORT);
        ClosePortRDS();
    }
}

// A peer that goes away: writes fail, within their bound, and without SIGPIPE ending the host
// (this test would end with it).
TEST(LinkFailures, PeerThatHangsUpMakesWritesFail) {
    struct Row {
        const char* name;
        PeerWire wire;
    };
    for (const Row& row :
         {Row{"TcpClosedOnAccept", PeerWire::Tcp}, Row{"UdpNobodyListens", PeerWire::Udp}}) {
        SCOPED_TRACE(row.name);
        TempDir dir;
        EncoderPeer peer(PeerWire::Tcp, {.hangUpOnAccept = true});
        const std::string port = row.wire == PeerWire::Tcp
                                     ? peer.port()
                                     : "udp://127.0.0.1:" + std::to_string(closedPort(SOCK_DGRAM));
        LibrarySettings settings(dir, port);
        settings.append("[Encoder]\nProtocol=UECP\n");
        ASSERT_EQ(OpenPortRDS(), RDS_PORT_OPEN) << "the transport opens; the peer goes after";
        if (row.wire == PeerWire::Tcp) {
            ASSERT_TRUE(peer.waitForHangUp());
        }
        int result = 0;
        int calls = 0;
        const std::string text(64, 'A');
        while (result >= 0 && calls < 1000) {
            result = VaroLine(text.c_str());
            ++calls;
        }
        EXPECT_EQ(result, RDS_ERR_WRITE) << "after " << calls << " calls";
        EXPECT_EQ(VaroPI(1), RDS_ERR_WRITE) << "the link stays broken until closed";
        ClosePortRDS();
    }
}

// The library loaded by a program without a Qt application prints nothing.
TEST(QuietHost, NothingOnStandardError) {
    TempDir dir;
    EncoderPeer peer(PeerWire::Pty);
    const std::string ini = dir.file("rds_dll.ini");
    kem::test::writeFile(ini, "[Strings]\n1=\"" + peer.ptyPath() + "\"\n");
    const std::string errors = dir.file("stderr");
    const pid_t child = ::fork();
    if (child == 0) {
        const int fd = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(fd, 2);
        ::execl(KEM_QUIET_HOST_PATH, KEM_QUIET_HOST_PATH, ini.c_str(), nullptr);
        ::_exit(127);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the host opened the port and wrote";
    EXPECT_EQ(kem::test::readFile(errors), "");
    EXPECT_FALSE(peer.bytes(3).empty());
}

}  // namespace
