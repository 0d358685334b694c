// The library's reads (RDSAnswers, RDSReadConfig, RDSReadClock, RDSReadVersion, RDSReadOnAirPS):
// what the library wrote comes back from the real emulator over UECP with acknowledgements and
// over the ASCII command set; the byte protocol and UECP without acknowledgements send nothing
// and say "not supported"; a silent encoder is answered "not acknowledged". Against a peer with
// the faults of real lines: ASCII answers in pieces (CR apart from LF), late, echoed, after
// another question's line, too long; UECP answers out of range; texts that the code page holds
// only in several bytes a character.
#include <algorithm>
#include <chrono>
#include <map>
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
        // The PI sent after the reads is the first the peer gets.
        EXPECT_EQ(VaroPI(0xC201), RDS_OK);
        const uecp::MessageElement pi = uecp::piElement(0xC201);
        const std::vector<uint8_t> expected =
            *section ? uecp::encodeFrame({0, 0, uecp::message(std::span(&pi, 1))})
                     : std::vector<uint8_t>{53, 0xC2, 0x01};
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

// ---- ASCII answers as real lines bring them ----

const char* const kAsciiSection = "[Encoder]\nProtocol=ASCII\n";

// An encoder of the ASCII family holding a configuration, a clock, a version and a PS on air,
// each answered to its own question.
PeerBehaviour asciiEncoder() {
    PeerBehaviour behaviour;
    behaviour.ascii = true;
    behaviour.asciiValues = {
        {"PI", "C201"},       {"PS", "KEM FM  "},    {"TP", "1"},        {"TA", "0"},
        {"MS", "1"},          {"PTY", "10"},         {"DI", "9"},        {"AF", "101.5,89.2"},
        {"RT1", "Radio KEM"}, {"DPS1", "KEM RADIO"}, {"CT", "1"},        {"DATE", "26.09.12"},
        {"TIME", "01:30:00"}, {"LTO", "+4"},         {"VER", "KEM 2.1"}, {"PSW", "Radio KE"},
    };
    return behaviour;
}

constexpr uint32_t kAllAsciiFields =
    RDS_FIELD_PI | RDS_FIELD_PS | RDS_FIELD_TP | RDS_FIELD_TA | RDS_FIELD_MS | RDS_FIELD_PTY |
    RDS_FIELD_DI | RDS_FIELD_AF | RDS_FIELD_RADIOTEXT | RDS_FIELD_DYNAMIC_PS | RDS_FIELD_CLOCK_TIME;

// Every read, each answer to its own question.
void expectEveryAnswerInItsPlace() {
    RdsEncoderConfig config{};
    ASSERT_EQ(RDSReadConfig(&config), RDS_OK);
    EXPECT_EQ(config.fields, kAllAsciiFields);
    EXPECT_EQ(config.pi, 0xC201);
    EXPECT_STREQ(config.ps, "KEM FM  ");
    EXPECT_EQ(config.tp, 1);
    EXPECT_EQ(config.ta, 0);
    EXPECT_EQ(config.ms, 1);
    EXPECT_EQ(config.pty, 10);
    EXPECT_EQ(config.di, 9);
    EXPECT_EQ(std::vector<uint8_t>(config.af, config.af + config.afCount),
              (std::vector<uint8_t>{140, 17}));
    EXPECT_STREQ(config.radioText, "Radio KEM");
    EXPECT_STREQ(config.dynamicPs, "KEM RADIO");
    EXPECT_EQ(config.clockTime, 1);

    RdsEncoderClock clock{};
    ASSERT_EQ(RDSReadClock(&clock), RDS_OK);
    EXPECT_EQ(clock.year, 2012);
    EXPECT_EQ(clock.month, 9);
    EXPECT_EQ(clock.day, 26);
    EXPECT_EQ(clock.hour, 1);
    EXPECT_EQ(clock.minute, 30);
    EXPECT_EQ(clock.offsetHalfHours, 8);

    int32_t result = 1;
    EXPECT_STREQ(RDSReadVersion(&result), "KEM 2.1");
    EXPECT_EQ(result, RDS_OK);
    EXPECT_STREQ(RDSReadOnAirPS(&result), "Radio KE");
    EXPECT_EQ(result, RDS_OK);
}

struct LineCase {
    const char* name;
    PeerWire wire;
    AsciiPieces pieces;
    bool echo;
    bool named;
};

void PrintTo(const LineCase& c, std::ostream* out) {
    *out << c.name;
}

const LineCase kLineCases[] = {
    {"WholePty", PeerWire::Pty, AsciiPieces::Whole, false, false},
    {"CrApartFromLfPty", PeerWire::Pty, AsciiPieces::CrApartFromLf, false, false},
    {"CrApartFromLfTcp", PeerWire::Tcp, AsciiPieces::CrApartFromLf, false, false},
    {"CrApartFromLfUdp", PeerWire::Udp, AsciiPieces::CrApartFromLf, false, false},
    {"ByteByBytePty", PeerWire::Pty, AsciiPieces::ByteByByte, false, false},
    {"EchoedCrApartFromLfPty", PeerWire::Pty, AsciiPieces::CrApartFromLf, true, false},
    {"NamedCrApartFromLfTcp", PeerWire::Tcp, AsciiPieces::CrApartFromLf, false, true},
    {"EchoedNamedByteByByteTcp", PeerWire::Tcp, AsciiPieces::ByteByByte, true, true},
};

class AsciiRealLines : public testing::TestWithParam<LineCase> {};

// However the answers come apart, each is its question's: no LF read as an empty answer, none
// a question late.
TEST_P(AsciiRealLines, EachAnswerIsItsQuestions) {
    const LineCase& c = GetParam();
    PeerBehaviour behaviour = asciiEncoder();
    behaviour.asciiPieces = c.pieces;
    behaviour.asciiGap = c.pieces == AsciiPieces::ByteByByte ? 1ms : 5ms;
    behaviour.asciiEcho = c.echo;
    behaviour.asciiNamed = c.named;
    TempDir dir;
    EncoderPeer peer(c.wire, behaviour);
    LibrarySettings settings(dir, peer.port());
    settings.append(kAsciiSection);
    ASSERT_EQ(OpenPortRDS(), RDS_PORT_OPEN);
    expectEveryAnswerInItsPlace();
    // And again on the same connection, the reader's state carried over.
    expectEveryAnswerInItsPlace();
}

INSTANTIATE_TEST_SUITE_P(Pieces, AsciiRealLines, testing::ValuesIn(kLineCases),
                         [](const auto& row) { return std::string(row.param.name); });

// A line that is no answer to the version: another question's `NAME=value` before it, a line
// over 255 bytes in one read or in pieces, and an empty value.
TEST(AsciiAnswerLines, OnlyTheAskedNamesLineAnswers) {
    struct Case {
        const char* name;
        std::string before;  // a line before the answer
        std::string value;   // the answer
        AsciiPieces pieces;
        int32_t result;
        const char* version;
    };
    const std::string overlong(4000, 'x');
    const Case cases[] = {
        {"another question's answer first", "LTO=+4", "KEM 2.1", AsciiPieces::Whole, RDS_OK,
         "KEM 2.1"},
        {"an overlong line in one read", "", overlong, AsciiPieces::Whole, RDS_ERR_NOT_ACKNOWLEDGED,
         ""},
        {"an overlong line in pieces", "", overlong, AsciiPieces::ByteByByte,
         RDS_ERR_NOT_ACKNOWLEDGED, ""},
        {"an overlong line before the answer", overlong, "KEM 2.1", AsciiPieces::Whole, RDS_OK,
         "KEM 2.1"},
        {"an empty value", "", "", AsciiPieces::CrApartFromLf, RDS_OK, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PeerBehaviour behaviour = asciiEncoder();
        behaviour.asciiNamed = true;
        behaviour.asciiValues["VER"] = c.value;
        if (!c.before.empty())
            behaviour.asciiBefore["VER"] = c.before;
        behaviour.asciiPieces = c.pieces;
        behaviour.asciiGap = 0ms;
        TempDir dir;
        EncoderPeer peer(PeerWire::Pty, behaviour);
        LibrarySettings settings(dir, peer.port());
        settings.append(kAsciiSection);
        ASSERT_EQ(OpenPortRDS(), RDS_PORT_OPEN);
        int32_t result = 1;
        EXPECT_EQ(std::string(RDSReadVersion(&result)), c.version);
        EXPECT_EQ(result, c.result);
        // What came with it shifts no later answer.
        behaviour.asciiBefore.clear();
        behaviour.asciiValues["VER"] = "KEM 2.1";
        peer.setBehaviour(behaviour);
        expectEveryAnswerInItsPlace();
    }
}

// An answer that comes after its 500 ms ends the read; the next read takes every answer for its
// own question, not the late one for the first.
TEST(AsciiLateAnswers, ALateAnswerIsNoLaterQuestions) {
    PeerBehaviour behaviour = asciiEncoder();
    behaviour.asciiLate = "PS";
    TempDir dir;
    EncoderPeer peer(PeerWire::Pty, behaviour);
    LibrarySettings settings(dir, peer.port());
    settings.append(kAsciiSection);
    ASSERT_EQ(OpenPortRDS(), RDS_PORT_OPEN);
    RdsEncoderConfig config{};
    ASSERT_EQ(RDSReadConfig(&config), RDS_OK);
    EXPECT_EQ(config.fields, uint32_t{RDS_FIELD_PI});
    behaviour.asciiLate.clear();
    peer.setBehaviour(behaviour);
    expectEveryAnswerInItsPlace();
}

// The writes: a `+` that comes late is not the answer to the next command line, which the
// encoder refuses.
TEST(AsciiLateAnswers, ALateDoneIsNotTheNextCommandsAnswer) {
    PeerBehaviour behaviour = asciiEncoder();
    behaviour.asciiLate = "DPS1";
    behaviour.asciiAnswers["PI"] = '-';
    TempDir dir;
    EncoderPeer peer(PeerWire::Pty, behaviour);
    LibrarySettings settings(dir, peer.port());
    settings.append(kAsciiSection);
    ASSERT_EQ(OpenPortRDS(), RDS_PORT_OPEN);
    EXPECT_EQ(VaroLine("HELLO"), RDS_ERR_NOT_ACKNOWLEDGED);
    EXPECT_EQ(VaroPI(0xC201), RDS_ERR_NOT_ACKNOWLEDGED);
    behaviour.asciiLate.clear();
    behaviour.asciiAnswers.clear();
    peer.setBehaviour(behaviour);
    EXPECT_EQ(VaroPI(0xC201), RDS_OK);
}

// ---- UECP answers out of range ----

const char* const kUecpSection = "[Encoder]\nProtocol=UECP\nAcknowledge=1\n";

// An element with any data, DSN and PSN 0 where it has them.
uecp::MessageElement element(uecp::Element code, uecp::Bytes data) {
    return uecp::MessageElement{uecp::code(code), 0, 0, std::move(data)};
}

// The answers of an encoder that holds a whole configuration and its clock (25 September 2012,
// 21:30 UTC, +4 h).
std::map<std::uint8_t, uecp::MessageElement> uecpAnswers() {
    using uecp::Element;
    std::map<std::uint8_t, uecp::MessageElement> answers;
    for (const uecp::MessageElement& e :
         {uecp::piElement(0xC201), uecp::psElement("KEM FM"), uecp::taTpElement(false, true),
          uecp::msElement(true), uecp::ptyElement(10),
          uecp::diElement(protocol::DecoderIdentification::fromBits(9)),
          uecp::afListElement(std::vector<std::uint8_t>{140, 17}),
          uecp::radioTextElement("Radio KEM", false), uecp::clockTimeOnElement(true),
          element(Element::RealTimeClock, {12, 9, 25, 21, 30, 0, 0, 8})})
        answers[e.code] = e;
    return answers;
}

constexpr uint32_t kAllUecpFields = RDS_FIELD_PI | RDS_FIELD_PS | RDS_FIELD_TP | RDS_FIELD_TA |
                                    RDS_FIELD_MS | RDS_FIELD_PTY | RDS_FIELD_DI | RDS_FIELD_AF |
                                    RDS_FIELD_RADIOTEXT | RDS_FIELD_CLOCK_TIME;

struct RangeCase {
    const char* name;
    uecp::MessageElement answer;  // in place of the good one
    uint32_t leftOut;             // the fields the read leaves out
    int32_t clockResult;
};

void PrintTo(const RangeCase& c, std::ostream* out) {
    *out << c.name;
}

using uecp::Element;
const RangeCase kRangeCases[] = {
    {"AllInRange", uecp::piElement(0xC201), 0, RDS_OK},
    {"ProgrammeTypeAbove31", element(Element::Pty, {40}), RDS_FIELD_PTY, RDS_OK},
    {"TaTpBitTwo", element(Element::TaTp, {0x06}), RDS_FIELD_TA | RDS_FIELD_TP, RDS_OK},
    {"MusicBitOne", element(Element::Ms, {2}), RDS_FIELD_MS, RDS_OK},
    {"DecoderIdentificationBitFour", element(Element::Di, {0x19}), RDS_FIELD_DI, RDS_OK},
    {"ClockTimeTwo", element(Element::ClockTimeOn, {2}), RDS_FIELD_CLOCK_TIME, RDS_OK},
    {"PsWithAControlCode", element(Element::Ps, {'K', 'E', 'M', 0x01, 'F', 'M', ' ', ' '}),
     RDS_FIELD_PS, RDS_OK},
    {"AfCodeZero", element(Element::AfList, {0, 0, 225, 0, 205}), RDS_FIELD_AF, RDS_OK},
    {"AfFillerAsFrequency", element(Element::AfList, {0, 0, 226, 205, 17}), RDS_FIELD_AF, RDS_OK},
    {"AfCode250", element(Element::AfList, {0, 0, 225, 250, 205}), RDS_FIELD_AF, RDS_OK},
    {"RadioTextOf65", element(Element::RadioText, uecp::Bytes(66, 'A')), RDS_FIELD_RADIOTEXT,
     RDS_OK},
    {"ClockAllBytes255", element(Element::RealTimeClock, {99, 255, 255, 255, 255, 255, 0, 8}), 0,
     RDS_ERR_NOT_ACKNOWLEDGED},
    {"ClockYear255", element(Element::RealTimeClock, {255, 9, 25, 21, 30, 0, 0, 8}), 0,
     RDS_ERR_NOT_ACKNOWLEDGED},
    {"ClockMonth13", element(Element::RealTimeClock, {12, 13, 25, 21, 30, 0, 0, 8}), 0,
     RDS_ERR_NOT_ACKNOWLEDGED},
    {"Clock31September", element(Element::RealTimeClock, {12, 9, 31, 21, 30, 0, 0, 8}), 0,
     RDS_ERR_NOT_ACKNOWLEDGED},
    {"ClockDay0", element(Element::RealTimeClock, {12, 9, 0, 21, 30, 0, 0, 8}), 0,
     RDS_ERR_NOT_ACKNOWLEDGED},
    {"ClockHour24", element(Element::RealTimeClock, {12, 9, 25, 24, 30, 0, 0, 8}), 0,
     RDS_ERR_NOT_ACKNOWLEDGED},
    {"ClockMinute60", element(Element::RealTimeClock, {12, 9, 25, 21, 60, 0, 0, 8}), 0,
     RDS_ERR_NOT_ACKNOWLEDGED},
    {"ClockSecond60", element(Element::RealTimeClock, {12, 9, 25, 21, 30, 60, 0, 8}), 0,
     RDS_ERR_NOT_ACKNOWLEDGED},
    {"ClockCentisecond100", element(Element::RealTimeClock, {12, 9, 25, 21, 30, 0, 100, 8}), 0,
     RDS_ERR_NOT_ACKNOWLEDGED},
    {"ClockOffsetBitSix", element(Element::RealTimeClock, {12, 9, 25, 21, 30, 0, 0, 0x48}), 0,
     RDS_ERR_NOT_ACKNOWLEDGED},
};

class UecpRanges : public testing::TestWithParam<RangeCase> {};

// A value out of its range leaves its field out of the configuration, and fails the clock.
TEST_P(UecpRanges, AValueOutOfRangeIsRefused) {
    const RangeCase& c = GetParam();
    PeerBehaviour behaviour;
    behaviour.ack = AckMode::Positive;
    behaviour.elementAnswers = uecpAnswers();
    behaviour.elementAnswers[c.answer.code] = c.answer;
    TempDir dir;
    EncoderPeer peer(PeerWire::Pty, behaviour);
    LibrarySettings settings(dir, peer.port());
    settings.append(kUecpSection);
    ASSERT_EQ(OpenPortRDS(), RDS_PORT_OPEN);
    RdsEncoderConfig config{};
    ASSERT_EQ(RDSReadConfig(&config), RDS_OK);
    EXPECT_EQ(config.fields, kAllUecpFields & ~c.leftOut);
    if (c.leftOut == 0) {
        EXPECT_EQ(config.pty, 10);
        EXPECT_STREQ(config.ps, "KEM FM  ");
        EXPECT_EQ(std::vector<uint8_t>(config.af, config.af + config.afCount),
                  (std::vector<uint8_t>{140, 17}));
    }
    RdsEncoderClock clock{};
    EXPECT_EQ(RDSReadClock(&clock), c.clockResult);
    if (c.clockResult == RDS_OK) {
        EXPECT_EQ(clock.year, 2012);
        EXPECT_EQ(clock.day, 25);
        EXPECT_EQ(clock.offsetHalfHours, 8);
    } else {
        EXPECT_EQ(clock.year, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Elements, UecpRanges, testing::ValuesIn(kRangeCases),
                         [](const auto& row) { return std::string(row.param.name); });

// ---- Texts in the code page ----

// The PS and the RadioText as the encoder holds them, with characters the code page lacks
// (Ĳ and the arrow, whose nearest equivalents take two bytes: "IJ", "<-"): cut by characters,
// one byte each, so that the last characters are kept and none is split.
TEST(ReadTexts, KeepTheirCharacters) {
    constexpr std::uint8_t kIj = 0x8F;     // Ĳ
    constexpr std::uint8_t kArrow = 0xAC;  // ←
    const uecp::Bytes ps{kIj, kArrow, 'K', 'E', 'M', ' ', 'F', 'M'};
    uecp::Bytes radioText{0};  // the configuration byte
    for (int i = 0; i < 63; ++i)
        radioText.push_back(kIj);
    radioText.push_back('!');
    PeerBehaviour behaviour;
    behaviour.ack = AckMode::Positive;
    behaviour.elementAnswers = uecpAnswers();
    behaviour.elementAnswers[uecp::code(Element::Ps)] = element(Element::Ps, ps);
    behaviour.elementAnswers[uecp::code(Element::RadioText)] =
        element(Element::RadioText, radioText);
    TempDir dir;
    EncoderPeer peer(PeerWire::Pty, behaviour);
    LibrarySettings settings(dir, peer.port());
    settings.append(kUecpSection);
    ASSERT_EQ(OpenPortRDS(), RDS_PORT_OPEN);
    RdsEncoderConfig config{};
    ASSERT_EQ(RDSReadConfig(&config), RDS_OK);
    EXPECT_STREQ(config.ps, "??KEM FM");
    EXPECT_EQ(std::string(config.radioText), std::string(63, '?') + "!");
    int32_t result = 1;
    EXPECT_STREQ(RDSReadOnAirPS(&result), "??KEM FM");
    EXPECT_EQ(result, RDS_OK);
}

}  // namespace
}  // namespace kem::test
