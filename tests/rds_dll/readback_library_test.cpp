// The library's reads (RDSAnswers, RDSReadConfig, RDSReadClock, RDSReadVersion, RDSReadOnAirPS):
// what the library wrote comes back from the real emulator over UECP with acknowledgements and
// over the ASCII command set; the byte protocol and UECP without acknowledgements send nothing
// and say "not supported"; a silent encoder is answered "not acknowledged".
#include <algorithm>
#include <chrono>
#include <ostream>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "emulator_process.h"
#include "encoder_peer.h"
#include "library_settings.h"
#include "rds_dll.h"
#include "temp_dir.h"
#include "uecp_message.h"

namespace kem::test {
namespace {

using namespace std::chrono_literals;

struct Encoder {
    const char* name;
    std::vector<std::string> emulatorArgs;
    const char* section;
    bool ascii;
};

void PrintTo(const Encoder& e, std::ostream* out) {
    *out << e.name;
}

const Encoder kEncoders[] = {
    {"UecpPty",
     {"--protocol", "uecp", "--acknowledge"},
     "[Encoder]\nProtocol=UECP\nAcknowledge=1\n",
     false},
    {"UecpUdp",
     {"--protocol", "uecp", "--acknowledge", "--listen", "udp://127.0.0.1:0"},
     "[Encoder]\nProtocol=UECP\nAcknowledge=1\n",
     false},
    {"AsciiPty", {"--protocol", "ascii"}, "[Encoder]\nProtocol=ASCII\n", true},
    {"AsciiUdp",
     {"--protocol", "ascii", "--listen", "udp://127.0.0.1:0"},
     "[Encoder]\nProtocol=ASCII\n",
     true},
};

// A configuration as the program writes it: flags, PTY, DI, AF, the PI, the station's name,
// the text and the clock.
void writeConfiguration() {
    EXPECT_EQ(VaroPI(0xC201), RDS_OK);
    for (const auto& [command, value] :
         std::vector<std::pair<int, int>>{{61, 1}, {62, 0}, {63, 1}, {64, 10}, {65, 1}, {68, 1}}) {
        EXPECT_EQ(RDSWrByte(static_cast<uint8_t>(command), 0), RDS_OK);
        EXPECT_EQ(RDSWrByte(static_cast<uint8_t>(value), 0), RDS_OK);
    }
    EXPECT_EQ(VaroAF(2, 140, 17, 224), RDS_OK);
    EXPECT_EQ(VaroPS("KEM FM"), RDS_OK);
    EXPECT_EQ(VaroLine("Radio KEM 101.5"), RDS_OK);
    // 25 September 2012 (date word 0xB706), 21:30 UTC, +4 h.
    RDSWrByte(52, 0), RDSWrByte(0xB7, 0), RDSWrByte(0x06, 0);
    EXPECT_EQ(RDSTime(21, 30, 8), RDS_OK);
}

class ReadBack : public testing::TestWithParam<Encoder> {};

TEST_P(ReadBack, WhatWasWrittenComesBack) {
    const Encoder& encoder = GetParam();
    TempDir dir;
    EmulatorProcess emulator(dir.path(), encoder.emulatorArgs);
    LibrarySettings settings(dir, emulator.linkPath());
    settings.append(encoder.section);
    EXPECT_EQ(RDSAnswers(), 1);
    ASSERT_EQ(OpenPortRDS(), RDS_PORT_OPEN);
    writeConfiguration();

    RdsEncoderConfig config{};
    ASSERT_EQ(RDSReadConfig(&config), RDS_OK);
    uint32_t expected = RDS_FIELD_PI | RDS_FIELD_PS | RDS_FIELD_TP | RDS_FIELD_TA | RDS_FIELD_MS |
                        RDS_FIELD_PTY | RDS_FIELD_DI | RDS_FIELD_AF | RDS_FIELD_RADIOTEXT |
                        RDS_FIELD_CLOCK_TIME;
    if (encoder.ascii)
        expected |= RDS_FIELD_DYNAMIC_PS;
    EXPECT_EQ(config.fields, expected);
    EXPECT_EQ(config.pi, 0xC201);
    EXPECT_EQ(config.tp, 1);
    EXPECT_EQ(config.ta, 0);
    EXPECT_EQ(config.ms, 1);
    EXPECT_EQ(config.pty, 10);
    EXPECT_EQ(config.di, 0x01 | 0x08);
    EXPECT_EQ(config.clockTime, 1);
    EXPECT_EQ(std::vector<uint8_t>(config.af, config.af + config.afCount),
              (std::vector<uint8_t>{140, 17}));
    EXPECT_STREQ(config.ps, "KEM FM  ");
    EXPECT_STREQ(config.radioText, "Radio KEM 101.5");
    EXPECT_STREQ(config.dynamicPs, encoder.ascii ? "Radio KEM 101.5" : "");

    // The clock as each protocol's encoder keeps it: UECP in UTC, ASCII in local time.
    RdsEncoderClock clock{};
    ASSERT_EQ(RDSReadClock(&clock), RDS_OK);
    EXPECT_EQ(clock.offsetHalfHours, 8);
    EXPECT_EQ(clock.year, 2012);
    EXPECT_EQ(clock.month, 9);
    if (encoder.ascii) {
        EXPECT_EQ(clock.zone, RDS_CLOCK_LOCAL);
        EXPECT_EQ(clock.day, 26);
        EXPECT_EQ(clock.hour, 1);
    } else {
        EXPECT_EQ(clock.zone, RDS_CLOCK_UTC);
        EXPECT_EQ(clock.day, 25);
        EXPECT_EQ(clock.hour, 21);
    }
    EXPECT_EQ(clock.minute, 30);

    // UECP has no element for the firmware's version; its PS on air is the static PS.
    int32_t result = 1;
    const std::string version = RDSReadVersion(&result);
    if (encoder.ascii) {
        EXPECT_EQ(result, RDS_OK);
        EXPECT_TRUE(version.starts_with("rds-emulator ")) << version;
    } else {
        EXPECT_EQ(result, RDS_ERR_NOT_SUPPORTED);
        EXPECT_EQ(version, "");
    }
    result = 1;
    const std::string onAir = RDSReadOnAirPS(&result);
    EXPECT_EQ(result, RDS_OK);
    // ASCII: no group stream runs, so the first PS cycle's, the dynamic PS's first window.
    EXPECT_EQ(onAir, encoder.ascii ? "Radio KE" : "KEM FM  ");
}

INSTANTIATE_TEST_SUITE_P(Encoders, ReadBack, testing::ValuesIn(kEncoders),
                         [](const auto& row) { return std::string(row.param.name); });

// The PS on air is the group stream's: the dynamic PS's window moves on as the groups carry it.
TEST(ReadBackOnAir, ThePsOnAirFollowsTheGroupStream) {
    TempDir dir;
    EmulatorProcess emulator(dir.path(),
                             {"--protocol", "ascii", "--groups", dir.file("groups.txt")});
    LibrarySettings settings(dir, emulator.linkPath());
    settings.append("[Encoder]\nProtocol=ASCII\n");
    ASSERT_EQ(OpenPortRDS(), RDS_PORT_OPEN);
    ASSERT_EQ(VaroLine("HELLO WORLD FROM KEM"), RDS_OK);
    // The window steps every 5 s by 6 characters: asked until it has moved on, 15 s at most.
    std::vector<std::string> seen;
    const auto until = std::chrono::steady_clock::now() + 15s;
    while (std::chrono::steady_clock::now() < until) {
        int32_t result = 0;
        const std::string ps = RDSReadOnAirPS(&result);
        ASSERT_EQ(result, RDS_OK);
        if (seen.empty() || seen.back() != ps)
            seen.push_back(ps);
        if (ps == "WORLD FR")
            break;
        std::this_thread::sleep_for(100ms);
    }
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back(), "WORLD FR");
    EXPECT_NE(std::find(seen.begin(), seen.end(), "HELLO WO"), seen.end());
}

// Protocols that answer no question (the byte protocol, UECP without acknowledgements): every
// read says so and sends nothing at all.
TEST(ReadBackNotSupported, NothingIsSent) {
    for (const char* section : {"", "[Encoder]\nProtocol=UECP\n"}) {
        SCOPED_TRACE(section);
        TempDir dir;
        PeerBehaviour behaviour;
        EncoderPeer peer(PeerWire::Pty, behaviour);
        LibrarySettings settings(dir, peer.port());
        settings.append(section);
        EXPECT_EQ(RDSAnswers(), 0);
        ASSERT_EQ(OpenPortRDS(), RDS_PORT_OPEN);
        peer.reset();
        RdsEncoderConfig config{};
        config.fields = 0xFFFF;
        EXPECT_EQ(RDSReadConfig(&config), RDS_ERR_NOT_SUPPORTED);
        EXPECT_EQ(config.fields, 0u);
        RdsEncoderClock clock{};
        EXPECT_EQ(RDSReadClock(&clock), RDS_ERR_NOT_SUPPORTED);
        int32_t result = 0;
        EXPECT_STREQ(RDSReadVersion(&result), "");
        EXPECT_EQ(result, RDS_ERR_NOT_SUPPORTED);
        EXPECT_STREQ(RDSReadOnAirPS(&result), "");
        EXPECT_EQ(result, RDS_ERR_NOT_SUPPORTED);
        // The PI sent after the reads is the first the peer gets (in the byte protocol with the
        // status query that follows each whole command).
        EXPECT_EQ(VaroPI(0xC201), RDS_OK);
        const uecp::MessageElement pi = uecp::piElement(0xC201);
        const std::vector<uint8_t> expected =
            *section ? uecp::encodeFrame({0, 0, uecp::message(std::span(&pi, 1))})
                     : std::vector<uint8_t>{53, 0xC2, 0x01, 0x30};
        EXPECT_EQ(peer.bytes(expected.size()), expected);
    }
}

// Without a port, with a null argument, and with an encoder that answers nothing.
TEST(ReadBackFailures, EachIsNamed) {
    TempDir dir;
    {
        LibrarySettings settings(dir);
        settings.append("[Encoder]\nProtocol=ASCII\n");
        EXPECT_EQ(RDSAnswers(), 1);
        RdsEncoderConfig config{};
        EXPECT_EQ(RDSReadConfig(&config), RDS_ERR_NO_PORT);
        int32_t result = 0;
        EXPECT_STREQ(RDSReadVersion(&result), "");
        EXPECT_EQ(result, RDS_ERR_NO_PORT);
    }
    for (const bool ascii : {false, true}) {
        SCOPED_TRACE(ascii ? "ASCII" : "UECP");
        // Answers the greeting, then nothing: ASCII questions get no line, UECP requests no
        // element (each is acknowledged without it).
        PeerBehaviour behaviour;
        behaviour.ascii = ascii;
        behaviour.asciiAnswer = 0;
        behaviour.ack = AckMode::Positive;
        behaviour.answerRequests = true;
        EncoderPeer peer(PeerWire::Pty, behaviour);
        LibrarySettings settings(dir, peer.port());
        settings.append(ascii ? "[Encoder]\nProtocol=ASCII\n"
                              : "[Encoder]\nProtocol=UECP\nAcknowledge=1\n");
        ASSERT_EQ(OpenPortRDS(), RDS_PORT_OPEN);
        behaviour.asciiValue.clear();
        behaviour.ascii = false;  // no answer to any line from now on
        behaviour.answerRequests = false;
        peer.setBehaviour(behaviour);
        EXPECT_EQ(RDSReadConfig(nullptr), RDS_ERR_BAD_VALUE);
        RdsEncoderConfig config{};
        EXPECT_EQ(RDSReadConfig(&config), RDS_ERR_NOT_ACKNOWLEDGED);
        RdsEncoderClock clock{};
        EXPECT_EQ(RDSReadClock(&clock), RDS_ERR_NOT_ACKNOWLEDGED);
    }
}

}  // namespace
}  // namespace kem::test
