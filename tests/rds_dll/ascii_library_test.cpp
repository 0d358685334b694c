// The encoder library speaking the ASCII command set: each call's lines to a peer over a
// pseudo-terminal, TCP and UDP; what each answer (or none) makes of a call; the store command
// on closing; and the writes read back on air through the emulator.
#include <sys/wait.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "emulator_process.h"
#include "encoder_peer.h"
#include "library_settings.h"
#include "rds_dll.h"
#include "rds_readback.h"
#include "temp_dir.h"

namespace kem::test {
namespace {

using namespace std::chrono_literals;

const char* const kAsciiSection = "[Encoder]\nProtocol=ASCII\n";

struct CallCase {
    const char* name;
    std::function<void()> calls;
    std::vector<const char*> lines;  // after the greeting's "PI", without their CR
};

class AsciiCalls : public testing::TestWithParam<PeerWire> {};

// Each call becomes the lines below, through every transport; a connection that set one of the
// station's settings stores it with *ALL as it closes, one that sent only the text, the
// station's name (which a title re-sends), the clock or RT+ does not.
TEST_P(AsciiCalls, EachCallBecomesItsLines) {
    const std::vector<CallCase> cases = {
        {"flags",
         [] { RDSWrByte(61, 0), RDSWrByte(1, 0), RDSWrByte(62, 0), RDSWrByte(0, 0); },
         {"TP=1", "TA=0", "*ALL"}},
        {"music and programme type",
         [] { RDSWrByte(63, 0), RDSWrByte(1, 0), RDSWrByte(64, 0), RDSWrByte(10, 0); },
         {"MS=1", "PTY=10", "*ALL"}},
        {"decoder identification gathers its four flags",
         [] {
             for (const int command : {65, 68, 66, 67})
                 RDSWrByte(static_cast<uint8_t>(command), 0), RDSWrByte(command == 66 ? 0 : 1, 0);
         },
         {"DI=8", "DI=9", "DI=9", "DI=11", "*ALL"}},
        {"dynamic PS pacing and on-air send nothing",
         [] {
             RDSWrByte(58, 0), RDSWrByte(5, 0), RDSWrByte(59, 0), RDSWrByte(6, 0), RDSWrByte(60, 0);
         },
         {}},
        {"programme identification", [] { VaroPI(0xC201); }, {"PI=C201", "*ALL"}},
        {"frequencies", [] { VaroAF(2, 140, 17, 224); }, {"AF=101.5,89.2", "*ALL"}},
        {"no frequency clears the list", [] { VaroAF(0, 224, 224, 224); }, {"AF=", "*ALL"}},
        {"station name alone, nothing stored", [] { VaroPS("KEM"); }, {"PS=KEM     "}},
        {"station name stored with a flag",
         [] { VaroPS("KEM"), RDSWrByte(61, 0), RDSWrByte(1, 0); },
         {"PS=KEM     ", "TP=1", "*ALL"}},
        {"a title: the name, the text and its tags, nothing stored",
         [] {
             VaroPS("KEM FM");
             VaroLine("Band B - Song A");
             RDSWrByte(60, 0);
             VaroRTPlus(4, 0, 6, 1, 9, 6);
         },
         {"PS=KEM FM  ", "DPS1=Band B - Song A", "RT1=Band B - Song A", "RTP=04,00,05,01,09,05",
          "RTPRUN=1"}},
        {"text as dynamic PS and RadioText, nothing stored",
         [] { VaroLine("HELLO WORLD"); },
         {"DPS1=HELLO WORLD", "RT1=HELLO WORLD"}},
        {"a text's line ends go as spaces and start no command",
         [] { VaroLine("ONE\rTA=1\nTWO"); },
         {"DPS1=ONE TA=1 TWO", "RT1=ONE TA=1 TWO"}},
        {"RT+ tags of the text just sent, lengths minus one",
         [] {
             VaroLine("Now playing: Novaspace - Time After Time");
             VaroRTPlus(4, 13, 9, 1, 25, 15);
         },
         {"DPS1=Now playing: Novaspace - Time After Time",
          "RT1=Now playing: Novaspace - Time After Time", "RTP=04,13,08,01,25,14", "RTPRUN=1"}},
        {"clock in local time, east of UTC (25 September 2012)",
         [] { RDSWrByte(52, 0), RDSWrByte(0xB7, 0), RDSWrByte(0x06, 0), RDSTime(21, 30, 8); },
         {"LTO=+4", "DATE=26.09.12", "TIME=01:30:00", "CT=1"}},
        {"clock west of UTC (15 January 2013)",
         [] { RDSWrByte(52, 0), RDSWrByte(0xB7, 0), RDSWrByte(0xE6, 0), RDSTime(3, 10, 0xF5); },
         {"LTO=-5.5", "DATE=14.01.13", "TIME=21:40:00", "CT=1"}},
    };
    TempDir dir;
    PeerBehaviour behaviour;
    behaviour.ascii = true;
    EncoderPeer peer(GetParam(), behaviour);
    LibrarySettings settings(dir, peer.port());
    settings.append(kAsciiSection);
    for (const CallCase& c : cases) {
        SCOPED_TRACE(c.name);
        peer.reset();
        ASSERT_EQ(OpenPortRDS(), RDS_PORT_OPEN);
        c.calls();
        ClosePortRDS();
        std::vector<std::string> expected{"PI"};
        expected.insert(expected.end(), c.lines.begin(), c.lines.end());
        EXPECT_EQ(peer.lines(expected.size()), expected);
    }
}

INSTANTIATE_TEST_SUITE_P(Transports, AsciiCalls,
                         testing::Values(PeerWire::Pty, PeerWire::Tcp, PeerWire::Udp),
                         [](const auto& row) {
                             return std::string(row.param == PeerWire::Pty   ? "Pty"
                                                : row.param == PeerWire::Tcp ? "Tcp"
                                                                             : "Udp");
                         });

struct AnswerCase {
    const char* name;
    char answer;  // 0: none
    bool echo;
    int32_t result;
};

void PrintTo(const AnswerCase& c, std::ostream* os) {
    *os << c.name;
}

class AsciiAnswers : public testing::TestWithParam<AnswerCase> {};

// `+` alone makes a write count; a refusal, a command done only in part, or silence fail it.
TEST_P(AsciiAnswers, DecideTheResult) {
    TempDir dir;
    PeerBehaviour behaviour;
    behaviour.ascii = true;
    behaviour.asciiEcho = GetParam().echo;
    EncoderPeer peer(PeerWire::Tcp, behaviour);
    LibrarySettings settings(dir, peer.port());
    settings.append(kAsciiSection);
    ASSERT_EQ(OpenPortRDS(), RDS_PORT_OPEN);
    behaviour.asciiAnswer = GetParam().answer;
    peer.setBehaviour(behaviour);
    EXPECT_EQ(VaroPI(0xC201), GetParam().result);
    // Both lines of a text go out though the first is refused.
    peer.reset();
    EXPECT_EQ(VaroLine("KEM"), GetParam().result);
    const std::size_t lines = GetParam().answer == 0 ? 1 : 2;
    EXPECT_EQ(peer.lines(lines).size(), lines);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, AsciiAnswers,
    testing::Values(AnswerCase{"Done", '+', false, RDS_OK},
                    AnswerCase{"DoneAfterItsEcho", '+', true, RDS_OK},
                    AnswerCase{"UnknownCommand", '!', false, RDS_ERR_NOT_ACKNOWLEDGED},
                    AnswerCase{"BadValue", '-', true, RDS_ERR_NOT_ACKNOWLEDGED},
                    AnswerCase{"PartlyDone", '/', false, RDS_ERR_NOT_ACKNOWLEDGED},
                    AnswerCase{"None", 0, false, RDS_ERR_NOT_ACKNOWLEDGED}),
    [](const auto& row) { return std::string(row.param.name); });

// The greeting: the PI question answered with a PI, echoed or not, opens; anything else does
// not.
TEST(AsciiLibrary, OpensOnlyWhenThePiQuestionIsAnswered) {
    struct Case {
        const char* value;
        bool echo;
        uint8_t status;
    };
    for (const Case& c :
         {Case{"C201", false, RDS_PORT_OPEN}, Case{"c201", true, RDS_PORT_OPEN},
          Case{"PI=C201", false, RDS_PORT_OPEN}, Case{"!", false, RDS_PORT_NOT_OPENED},
          Case{"", false, RDS_PORT_NOT_OPENED}}) {
        SCOPED_TRACE(c.value);
        TempDir dir;
        PeerBehaviour behaviour;
        behaviour.ascii = true;
        behaviour.asciiValue = c.value;
        behaviour.asciiEcho = c.echo;
        EncoderPeer peer(PeerWire::Pty, behaviour);
        LibrarySettings settings(dir, peer.port());
        settings.append(kAsciiSection);
        EXPECT_EQ(OpenPortRDS(), c.status);
        EXPECT_STREQ(RDSProtocol(), "ASCII");
    }
}

// What the library writes, read back on air from the emulator's group stream by libv4l2rds.
Readback onAir(const std::function<void()>& calls) {
    TempDir dir;
    const std::string groups = dir.file("groups.txt");
    EmulatorProcess emulator(dir.path(),
                             {"--protocol", "ascii", "--listen", "tcp://127.0.0.1:0", "--fast",
                              "--start-on-close", "--duration", "70", "--groups", groups});
    {
        LibrarySettings settings(dir, emulator.linkPath());
        settings.append(kAsciiSection);
        EXPECT_EQ(OpenPortRDS(), RDS_PORT_OPEN);
        calls();
    }
    const std::optional<int> status = emulator.wait(10000ms);
    EXPECT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0)
        << emulator.standardError();
    const ScopedUtcZone utc;
    return readBack(parseGroupLines(readFile(groups)));
}

TEST(AsciiOnAir, TheConfigurationComesBack) {
    const Readback got = onAir([] {
        EXPECT_EQ(VaroPI(0xC201), RDS_OK);
        for (const auto& [command, value] : std::vector<std::pair<int, int>>{
                 {61, 1}, {62, 1}, {63, 0}, {64, 10}, {65, 1}, {68, 1}}) {
            RDSWrByte(static_cast<uint8_t>(command), 0);
            EXPECT_EQ(RDSWrByte(static_cast<uint8_t>(value), 0), RDS_OK);
        }
        EXPECT_EQ(VaroAF(2, 140, 17, 224), RDS_OK);
        EXPECT_EQ(VaroPS("KEM FM"), RDS_OK);
        RDSWrByte(52, 0), RDSWrByte(0xB7, 0), RDSWrByte(0x06, 0);
        EXPECT_EQ(RDSTime(21, 30, 8), RDS_OK);
    });
    EXPECT_EQ(got.groupErrors, 0u);
    EXPECT_EQ(got.pi, 0xC201);
    EXPECT_EQ(got.tp, true);
    EXPECT_EQ(got.ta, true);
    EXPECT_EQ(got.ms, false);
    EXPECT_EQ(got.pty, 10);
    EXPECT_EQ(got.di, 0x01 | 0x08);
    EXPECT_EQ(got.afMHz, (std::vector<double>{101.5, 89.2}));
    ASSERT_EQ(got.ps.size(), 1u);
    EXPECT_EQ(got.ps[0].text, "KEM FM  ");
    ASSERT_GE(got.clocks.size(), 2u);
    EXPECT_EQ(got.clocks[1].mjd, 56195u);
    EXPECT_EQ(got.clocks[1].hour, 21u);
    EXPECT_EQ(got.clocks[1].minute, 31u);
    EXPECT_EQ(got.clocks[1].offsetHalfHours, 8);
}

TEST(AsciiOnAir, TheTextIsTheRadioTextAndStepsThroughThePs) {
    const Readback got = onAir([] {
        EXPECT_EQ(VaroPS("KEM FM"), RDS_OK);
        EXPECT_EQ(VaroLine("HELLO WORLD FROM KEM"), RDS_OK);
    });
    EXPECT_EQ(got.radioText, "HELLO WORLD FROM KEM");
    ASSERT_GE(got.ps.size(), 2u);
    EXPECT_EQ(got.ps[0].text, "HELLO WO");
}

}  // namespace
}  // namespace kem::test
