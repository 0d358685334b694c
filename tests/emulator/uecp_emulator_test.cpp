// The emulator as a program speaking UECP, and either protocol served over TCP and UDP: frames
// in, acknowledgements and state out, and the group stream read back by libv4l2rds.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "emulator_client.h"
#include "emulator_process.h"
#include "rds_readback.h"
#include "station_on_air.h"
#include "temp_dir.h"
#include "uecp_frame.h"
#include "uecp_message.h"

namespace kem::test {
namespace {

using namespace std::chrono_literals;
using uecp::Bytes;

Bytes frame(const std::vector<uecp::MessageElement>& elements, std::uint8_t sequence) {
    return uecp::encodeFrame({0, sequence, uecp::message(elements)});
}

using Ack = std::optional<std::pair<unsigned, unsigned>>;

struct ServeCase {
    const char* name;
    const char* listen;  // empty: the pseudo-terminal
};

void PrintTo(const ServeCase& c, std::ostream* out) {
    *out << c.name;
}

class UecpServed : public ::testing::TestWithParam<ServeCase> {
protected:
    std::vector<std::string> args() const {
        std::vector<std::string> list = {"--protocol", "uecp", "--acknowledge", "--site", "5",
                                         "--encoder",  "2"};
        if (*GetParam().listen)
            list.insert(list.end(), {"--listen", GetParam().listen});
        return list;
    }

    TempDir dir_;
};

TEST_P(UecpServed, FramesAreTakenAcknowledgedAndBadOnesDropped) {
    EmulatorProcess emulator(dir_.path(), args());
    if (*GetParam().listen) {
        // The port the system chose, not the 0 asked for.
        const std::string asked = GetParam().listen;
        EXPECT_TRUE(emulator.linkPath().starts_with(asked.substr(0, asked.size() - 1)))
            << emulator.linkPath();
        EXPECT_FALSE(emulator.linkPath().ends_with(":0")) << emulator.linkPath();
    }
    Client client(emulator.linkPath());

    client.send(frame({uecp::piElement(0xC201), uecp::psElement("KEM FM")}, 1));
    EXPECT_EQ(client.readAcknowledgement(), Ack({0, 1}));

    Bytes badCrc = frame({uecp::piElement(0x1111)}, 2);
    badCrc[badCrc.size() - 2] ^= 0x40;
    client.send(badCrc);
    EXPECT_EQ(client.readAcknowledgement(), Ack({1, 2}));

    // For another encoder of the site: not taken, not answered.
    client.send(uecp::encodeFrame(
        {uecp::address(5, 3), 3, uecp::message(std::vector{uecp::piElement(0x3333)})}));
    client.send(frame({uecp::ptyElement(10), uecp::taTpElement(false, true)}, 4));
    EXPECT_EQ(client.readAcknowledgement(), Ack({0, 4}));

    client.send(Bytes{0x12, 0x34});  // noise between frames
    client.send(frame({uecp::ptyElement(99)}, 5));
    EXPECT_EQ(client.readAcknowledgement(), Ack({6, 5}));
    client.send(uecp::encodeFrame({0, 6, {0x2F, 0x01}}));
    EXPECT_EQ(client.readAcknowledgement(), Ack({3, 6}));

    const EmulatorState state = emulator.state();
    EXPECT_EQ(state.at("pi"), "0xC201");
    EXPECT_EQ(state.bytes("static_ps"), "KEM FM  ");
    EXPECT_EQ(state.at("pty"), "10");
    EXPECT_EQ(state.at("tp"), "1");
    EXPECT_EQ(state.number("commands"), 4);
    EXPECT_TRUE(emulator.waitForLogLine("DROPPED UECP frame: bad CRC"));
    EXPECT_TRUE(emulator.waitForLogLine("for another encoder"));
    EXPECT_TRUE(emulator.running());
}

const ServeCase kServeCases[] = {
    {"PseudoTerminal", ""},       {"Tcp", "tcp://127.0.0.1:0"}, {"Udp", "udp://127.0.0.1:0"},
    {"TcpIpv6", "tcp://[::1]:0"}, {"UdpIpv6", "udp://[::1]:0"},
};

INSTANTIATE_TEST_SUITE_P(Transports, UecpServed, ::testing::ValuesIn(kServeCases),
                         [](const auto& test) { return std::string(test.param.name); });

TEST(UecpOverTcp, AClientThatLeavesAndComesBackIsServedAgain) {
    TempDir dir;
    EmulatorProcess emulator(
        dir.path(), {"--protocol", "uecp", "--acknowledge", "--listen", "tcp://127.0.0.1:0"});
    {
        Client first(emulator.linkPath());
        first.send(frame({uecp::piElement(0x1111)}, 1));
        EXPECT_EQ(first.readAcknowledgement(), Ack({0, 1}));
    }
    ASSERT_TRUE(emulator.waitForLogLine(" closed"));
    {
        Client again(emulator.linkPath());
        again.send(frame({uecp::piElement(0x2222)}, 2));
        EXPECT_EQ(again.readAcknowledgement(), Ack({0, 2}));
        // A client that never closed is replaced by the next: the encoder is never locked away.
        Client next(emulator.linkPath());
        next.send(frame({uecp::piElement(0x3333)}, 3));
        EXPECT_EQ(next.readAcknowledgement(), Ack({0, 3}));
    }
    EXPECT_EQ(emulator.state().at("pi"), "0x3333");
    EXPECT_TRUE(emulator.waitForLogLine("replacing"));
}

// A client that asks for answers and never reads them loses its answers; the group stream, the
// next client and a stop request all go on as if it weren't there.
TEST(UecpOverTcp, AClientThatNeverReadsHoldsNobodyUp) {
    TempDir dir;
    const std::string groups = dir.file("groups.txt");
    EmulatorProcess emulator(dir.path(), {"--protocol", "uecp", "--acknowledge", "--listen",
                                          "tcp://127.0.0.1:0", "--groups", groups});
    Client setter(emulator.linkPath());
    setter.send(frame({uecp::radioTextElement(std::string(64, 'R'), false)}, 1));
    ASSERT_EQ(setter.readAcknowledgement(), Ack({0, 1}));

    Client stalled(emulator.linkPath(), 2048);
    Bytes requests;
    for (unsigned i = 1; i <= 50; ++i) {
        const Bytes one =
            frame({uecp::requestElement(uecp::Element::RadioText)}, static_cast<std::uint8_t>(i));
        requests.insert(requests.end(), one.begin(), one.end());
    }
    // Far more answer bytes than the client's buffers and the emulator's hold.
    std::size_t written = 0;
    const auto until = std::chrono::steady_clock::now() + 3s;
    while (written < 2'000'000 && std::chrono::steady_clock::now() < until)
        written += stalled.sendSome(requests);
    ASSERT_TRUE(emulator.waitForLogLine("ANSWER not sent"));
    EXPECT_EQ(emulator.standardError().find("answer not sent"), std::string::npos)
        << "every line goes through the log and its limit";

    const std::size_t groupsBefore = readFile(groups).size();
    Client next(emulator.linkPath());
    next.send(frame({uecp::piElement(0x4444)}, 7));
    EXPECT_EQ(next.readAcknowledgement(), Ack({0, 7}));
    EXPECT_EQ(emulator.state().at("pi"), "0x4444");
    EXPECT_TRUE(emulator.waitForState([&](const EmulatorState&) {
        return readFile(groups).size() > groupsBefore;
    })) << "the group stream stood still";

    emulator.kill(SIGTERM);
    const std::optional<int> status = emulator.wait(5000ms);
    ASSERT_TRUE(status) << "a stop request waits for a client that doesn't read";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
}

// Over UDP each answer goes to the sender of its frame, and none is longer than a bound that
// holds the answer to any one request (258 bytes): a short request with a made-up sender can't
// draw more to that address.
TEST(UecpOverUdp, AnswersGoToEachFramesSenderAndStaySmall) {
    TempDir dir;
    // At the pace of a 1200-baud line, the second datagram is read before the first frame is
    // taken.
    EmulatorProcess emulator(dir.path(), {"--protocol", "uecp", "--acknowledge", "--listen",
                                          "udp://127.0.0.1:0", "--baud", "1200"});
    Client first(emulator.linkPath());
    Client second(emulator.linkPath());
    first.send(frame({uecp::piElement(0x1111)}, 1));
    second.send(frame({uecp::piElement(0x2222)}, 2));
    EXPECT_EQ(first.readAcknowledgement(), Ack({0, 1}));
    EXPECT_EQ(second.readAcknowledgement(), Ack({0, 2}));

    first.send(frame({uecp::radioTextElement(std::string(64, 'R'), false)}, 3));
    EXPECT_EQ(first.readAcknowledgement(), Ack({0, 3}));
    first.send(frame({uecp::requestElement(uecp::Element::RadioText)}, 4));
    const std::optional<uecp::ReadResult> text = first.readFrame(3000ms);
    ASSERT_TRUE(text && text->ok()) << "the whole RadioText over UDP";
    EXPECT_EQ(text->frame.sequence, 4);

    // A RadioText of bytes that are stuffed, asked for twice in one frame: an answer of about
    // 280 bytes.
    first.send(frame({uecp::radioTextElement(std::string(64, '\xFD'), false)}, 6));
    EXPECT_EQ(first.readAcknowledgement(), Ack({0, 6}));
    const Bytes request = frame({uecp::requestElement(uecp::Element::RadioText),
                                 uecp::requestElement(uecp::Element::RadioText)},
                                7);
    first.send(request);
    EXPECT_EQ(first.readFrame(1000ms), std::nullopt) << "a long answer over UDP";
    EXPECT_TRUE(emulator.waitForLogLine("ANSWER not sent"));
    first.send(frame({uecp::requestElement(uecp::Element::Pi)}, 5));
    const std::optional<uecp::ReadResult> pi = first.readFrame(3000ms);
    ASSERT_TRUE(pi && pi->ok());
    EXPECT_EQ(pi->frame.sequence, 5);
}

TEST(UecpOverUdp, AcknowledgingBeyondTheLoopbackIsWarnedAbout) {
    TempDir dir;
    EmulatorProcess emulator(
        dir.path(), {"--protocol", "uecp", "--acknowledge", "--listen", "udp://0.0.0.0:0"});
    EXPECT_NE(emulator.standardError().find("warning: --acknowledge over UDP"), std::string::npos)
        << emulator.standardError();
}

TEST(KemOverNetwork, TheByteProtocolIsServedOverTcpAndUdp) {
    for (const char* listen : {"tcp://127.0.0.1:0", "udp://127.0.0.1:0"}) {
        SCOPED_TRACE(listen);
        TempDir dir;
        EmulatorProcess emulator(dir.path(), {"--listen", listen});
        Client client(emulator.linkPath());
        client.send({53, 0xC2, 0x01, 0x30});
        EXPECT_EQ(client.readByte(3000ms), std::optional<std::uint8_t>('R'));
        EXPECT_EQ(emulator.state().at("pi"), "0xC201");
    }
}

TEST(UecpOnAir, FramesOverThePortComeBackThroughTheLibrary) {
    TempDir dir;
    const std::string groups = dir.file("groups.txt");
    EmulatorProcess emulator(dir.path(),
                             {"--protocol", "uecp", "--acknowledge", "--fast", "--start-on-close",
                              "--duration", "70", "--groups", groups});
    {
        Client port(emulator.linkPath());
        const std::uint8_t afs[] = {140, 17};
        port.send(
            frame({uecp::piElement(0xC201), uecp::ptyElement(10), uecp::taTpElement(true, true),
                   uecp::msElement(true), uecp::diElement({true, false, true, true}),
                   uecp::psElement("KEM FM"), uecp::afListElement(afs)},
                  0));
        port.send(frame({uecp::radioTextElement("Radio KEM 101.5 FM", true)}, 0));
        port.send(frame({uecp::realTimeClockElement({2025, 3, 30, 21, 30, 0, 0, 2})}, 0));
        // The answer to the last frame: the emulator has taken all of them.
        port.send(frame({uecp::clockTimeOnElement(true)}, 9));
        EXPECT_EQ(port.readAcknowledgement(), Ack({0, 9}));
    }
    const std::optional<int> status = emulator.wait(10000ms);
    ASSERT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0)
        << emulator.standardError();

    const ScopedUtcZone utc;
    const Readback got = readBack(parseGroupLines(readFile(groups)));
    expectTheStationOnAir(got);
    EXPECT_EQ(got.clocks.size(), 2u) << "the setting and one minute edge";
}

}  // namespace
}  // namespace kem::test
