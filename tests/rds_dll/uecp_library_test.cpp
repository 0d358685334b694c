// The encoder library speaking UECP to a peer over a pseudo-terminal, TCP and UDP: each call's
// frame decoded field by field, frame numbering and acknowledgements (positive, negative,
// missing, late).
#include <cstdio>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "encoder_peer.h"
#include "library_settings.h"
#include "rds_dll.h"
#include "temp_dir.h"
#include "uecp_frame.h"
#include "uecp_message.h"

namespace kem::test {

// Plays the encoder's side of the link and checks what the library sends and how it judges the
// answers. A test starts a peer, writes a settings file that names the peer's port, opens the
// port, makes calls and compares the results or the frames the peer collected. The exported calls
// take no handle: the open port, half-given commands and frame numbers live in the library between
// calls, so the order of calls matters. One table of calls runs over each wire; another varies how
// the peer answers.
const char* wireName(PeerWire wire) {
    switch (wire) {
        case PeerWire::Pty:
            return "Pty";
        case PeerWire::Tcp:
            return "Tcp";
        case PeerWire::Udp:
            return "Udp";
    }
    // The switch has no default, so a compiler can warn when a wire is added without a name. This
    // line serves a value outside the enumerators.
    return "?";
}

// Names the wire in test names and failure messages.
void PrintTo(PeerWire wire, std::ostream* os) {
    *os << wireName(wire);
}

}  // namespace kem::test

namespace {

using kem::test::AckMode;
using kem::test::EncoderPeer;
using kem::test::LibrarySettings;
using kem::test::PeerBehaviour;
using kem::test::PeerWire;
using kem::test::TempDir;
using kem::test::wireName;
namespace uecp = kem::uecp;

// Gives upper-case pairs with a space between them and none at the ends: C2 and 01 become "C2 01".
// The buffer's four bytes are the space, two digits and the terminating zero.
std::string hex(const std::vector<std::uint8_t>& bytes) {
    std::string out;
    char buffer[4];
    for (const auto b : bytes) {
        std::snprintf(buffer, sizeof buffer, out.empty() ? "%02X" : " %02X", b);
        out += buffer;
    }
    return out;
}

// The extra lines follow directly, so they belong to [Encoder] as well. Each must end with its own
// line break.
std::string uecpSection(const std::string& more = {}) {
    return "[Encoder]\nProtocol=UECP\n" + more;
}

// The calls run between one open and one close, and the length of the list of messages is also the
// number of frames expected.
struct CallCase {
    const char* name;
    std::function<void()> calls;
    std::vector<const char*> messages;  // each frame's MSG, in hex
};

class UecpCalls : public testing::TestWithParam<PeerWire> {};

// Each call becomes the frames below (address 0, SQC 0 without acknowledgements), through
// every transport.
TEST_P(UecpCalls, EachCallBecomesItsElements) {
    // Commands go in as a pair of RDSWrByte() calls, first the command and then its data. For TP
    // and TA the data byte is 02 for TP plus 01 for TA. A length counts the bytes after it: HELLO
    // WORLD has 11 letters and a leading 01, hence 0C. VaroAF(2, 140, 17, 224) gives E2 for two
    // codes, 8C, 11 and the filler CD, which keeps the number of bytes even, hence 06. A clock
    // offset of F6 is -10 as a signed byte and is sent as 2A, 20 for the sign plus 0A.
    const std::vector<CallCase> cases = {
        {"TP then TA, both kept",
         [] { RDSWrByte(61, 0), RDSWrByte(1, 0), RDSWrByte(62, 0), RDSWrByte(1, 0); },
         {"03 00 00 02", "03 00 00 03"}},
        {"TA off keeps TP",
         [] { RDSWrByte(61, 0), RDSWrByte(1, 0), RDSWrByte(62, 0), RDSWrByte(0, 0); },
         {"03 00 00 02", "03 00 00 02"}},
        {"music", [] { RDSWrByte(63, 0), RDSWrByte(1, 0); }, {"05 00 00 01"}},
        {"speech", [] { RDSWrByte(63, 0), RDSWrByte(0, 0); }, {"05 00 00 00"}},
        {"programme type", [] { RDSWrByte(64, 0), RDSWrByte(10, 0); }, {"07 00 00 0A"}},
        {"decoder identification gathers its four flags",
         [] {
             // Each frame carries the flags gathered so far: 65 sets 08, 68 adds 01, 66 is given 0
             // and leaves 09, and 67 adds 02, which makes 0B.
             for (const int command : {65, 68, 66, 67})
                 RDSWrByte(static_cast<uint8_t>(command), 0), RDSWrByte(command == 66 ? 0 : 1, 0);
         },
         {"04 00 00 08", "04 00 00 09", "04 00 00 09", "04 00 00 0B"}},
        {"dynamic PS and on-air send nothing and keep the pairing",
         [] {
             // Here 61 is the data of 58, not the TP command. If 58 were dropped without taking
             // its data, 61 would pair with 59 and the pairs after it would shift.
             RDSWrByte(58, 0), RDSWrByte(61, 0), RDSWrByte(59, 0), RDSWrByte(6, 0);
             RDSWrByte(60, 0);
             VaroPI(0xC201);
         },
         {"01 00 00 C2 01"}},
        {"programme identification", [] { VaroPI(0xC201); }, {"01 00 00 C2 01"}},
        {"text as RadioText and static PS",
         [] { VaroLine("HELLO WORLD"); },
         {"0A 00 00 0C 01 48 45 4C 4C 4F 20 57 4F 52 4C 44 02 00 00 48 45 4C 4C 4F 20 57 4F"}},
        {"short text padded in the PS",
         [] { VaroLine("KEM"); },
         {"0A 00 00 04 01 4B 45 4D 02 00 00 4B 45 4D 20 20 20 20 20"}},
        {"empty text",
         [] { VaroLine(nullptr); },
         {"0A 00 00 01 01 02 00 00 20 20 20 20 20 20 20 20"}},
        {"no frequency", [] { VaroAF(0, 224, 224, 224); }, {"13 00 00 04 00 00 E0 CD"}},
        {"one frequency", [] { VaroAF(1, 140, 224, 224); }, {"13 00 00 04 00 00 E1 8C"}},
        {"two frequencies", [] { VaroAF(2, 140, 17, 224); }, {"13 00 00 06 00 00 E2 8C 11 CD"}},
        {"three frequencies", [] { VaroAF(3, 1, 204, 100); }, {"13 00 00 06 00 00 E3 01 CC 64"}},
        {"codes beyond the count or naming no frequency are left out",
         [] { VaroAF(2, 0, 140, 100); },
         {"13 00 00 04 00 00 E1 8C"}},
        {"clock east of UTC (25 September 2012)",
         [] { RDSWrByte(52, 0), RDSWrByte(0xB7, 0), RDSWrByte(0x06, 0), RDSTime(21, 30, 8); },
         {"0D 0C 09 19 15 1E 00 00 08 19 01"}},
        {"clock west of UTC (15 January 2013)",
         [] { RDSWrByte(52, 0), RDSWrByte(0xB7, 0), RDSWrByte(0xE6, 0), RDSTime(3, 10, 0xF6); },
         {"0D 0D 01 0F 03 0A 00 00 2A 19 01"}},
    };
    TempDir dir;
    EncoderPeer peer(GetParam());
    // The settings need the peer's port, so the peer has to exist first. Both serve the whole
    // table; the port is opened anew for each case.
    LibrarySettings settings(dir, peer.port());
    settings.append(uecpSection());
    for (const CallCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Frames of the previous case are cleared before the port opens, so the count below
        // belongs to this case alone.
        peer.reset();
        ASSERT_EQ(OpenPortRDS(), RDS_PORT_OPEN);
        c.calls();
        ClosePortRDS();
        const auto frames = peer.frames(c.messages.size());
        ASSERT_EQ(frames.size(), c.messages.size());
        for (std::size_t i = 0; i < frames.size(); ++i) {
            EXPECT_TRUE(frames[i].ok());
            EXPECT_EQ(frames[i].frame.address, 0);
            EXPECT_EQ(frames[i].frame.sequence, 0);
            EXPECT_EQ(hex(frames[i].frame.message), c.messages[i]) << "frame " << i;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Transports, UecpCalls,
                         testing::Values(PeerWire::Pty, PeerWire::Tcp, PeerWire::Udp),
                         [](const auto& row) { return std::string(wireName(row.param)); });

TEST(UecpLibrary, LongTextIsCutTo64AndTheSiteAndEncoderAddressEveryFrame) {
    TempDir dir;
    EncoderPeer peer(PeerWire::Pty);
    LibrarySettings settings(dir, peer.port());
    settings.append(uecpSection("Site=517\nEncoder=9\n"));
    ASSERT_EQ(OpenPortRDS(), RDS_PORT_OPEN);
    EXPECT_EQ(VaroLine(std::string(70, 'x').c_str()), RDS_OK);
    ClosePortRDS();
    const auto frames = peer.frames(1);
    ASSERT_EQ(frames.size(), 1u);
    // 517 doesn't fit in eight bits: a site cut down to one byte would read as 5 here.
    EXPECT_EQ(uecp::siteOf(frames[0].frame.address), 517);
    EXPECT_EQ(uecp::encoderOf(frames[0].frame.address), 9);
    const auto elements = uecp::parseMessage(frames[0].frame.message);
    ASSERT_TRUE(elements);
    ASSERT_EQ(elements->size(), 2u);
    // The RadioText element's data is one byte ahead of the text and then the text, cut from 70
    // characters to 64. The second element is the PS.
    EXPECT_EQ((*elements)[0].data.size(), 1u + 64u);
}

// A date takes command 52 and two data bytes. The clock call is tried with none of them and then
// with one, and both times it must report the missing date instead of sending a frame.
TEST(UecpLibrary, ClockWithoutItsDateSendsNothing) {
    TempDir dir;
    EncoderPeer peer(PeerWire::Pty);
    LibrarySettings settings(dir, peer.port());
    settings.append(uecpSection());
    ASSERT_EQ(OpenPortRDS(), RDS_PORT_OPEN);
    EXPECT_EQ(RDSTime(21, 30, 8), RDS_ERR_NO_CLOCK_DATE);
    RDSWrByte(52, 0);
    RDSWrByte(0xB7, 0);
    EXPECT_EQ(RDSTime(21, 30, 8), RDS_ERR_NO_CLOCK_DATE) << "one date byte is missing";
    // This call ends the test with a frame that must arrive, which shows that the link worked and
    // that the unfinished date command doesn't disturb a later call.
    VaroPI(0x1234);
    ClosePortRDS();
    // Two frames are asked for though one is expected, so that a frame sent by a clock call would
    // show up in the count.
    const auto frames = peer.frames(2);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(hex(frames[0].frame.message), "01 00 00 12 34");
}

// One way for the peer to answer and what the library must return for it, at the open and at the
// writes after it. An empty address leaves site and encoder at their defaults.
struct AckCase {
    const char* name;
    PeerBehaviour peer;
    RdsPortStatus openResult;
    RdsResult writeResult;
    const char* address = "";  // the [Encoder] section's Site and Encoder lines
};

void PrintTo(const AckCase& c, std::ostream* out) {
    *out << c.name;
}

class UecpAcknowledgements : public testing::TestWithParam<AckCase> {};

// With acknowledgements on, the open sends a frame of its own and waits for the answer, so a
// silent peer or one whose answers don't match already fails there and no write follows.
TEST_P(UecpAcknowledgements, DecideTheResults) {
    const AckCase& c = GetParam();
    TempDir dir;
    EncoderPeer peer(PeerWire::Tcp, c.peer);
    LibrarySettings settings(dir, peer.port());
    settings.append(uecpSection("Acknowledge=1\n" + std::string(c.address)));
    ASSERT_EQ(OpenPortRDS(), c.openResult);
    if (c.openResult == RDS_PORT_NOT_OPENED)
        return;
    // A late acknowledgement shows on the first write; the next ones have it waiting before
    // they send, and it is discarded.
    const int calls = c.peer.ack == AckMode::Late ? 1 : 3;
    // The first write is a single call with a two-byte value, the later ones are a command with
    // its data byte, so both ways of sending meet the peer's answer.
    for (int i = 0; i < calls; ++i) {
        const int result = i == 0 ? VaroPI(0xC201) : RDSWrByte(64, 0) + RDSWrByte(3, 0);
        EXPECT_EQ(result, c.writeResult) << "write " << i;
    }
}

// The open's request is frame 1, so an answer numbered 200 belongs to no frame sent. Number 0
// marks frames sent without acknowledgement and can't confirm a numbered one. The foreign
// addresses differ from site 5, encoder 2 in one part at a time, so both parts have to be
// compared.
INSTANTIATE_TEST_SUITE_P(
    Answers, UecpAcknowledgements,
    testing::Values(
        AckCase{"Positive", {.ack = AckMode::Positive}, RDS_PORT_OPEN, RDS_OK},
        AckCase{"NegativeParameterOutOfRange",
                {.ack = AckMode::Negative, .negativeCode = 6},
                RDS_PORT_OPEN,
                RDS_ERR_NOT_ACKNOWLEDGED},
        AckCase{"MissingAtOpen", {.ack = AckMode::Silent}, RDS_PORT_NOT_OPENED, RDS_ERR_NO_PORT},
        AckCase{"RequestAcknowledgedInsteadOfAnswered",
                {.ack = AckMode::Positive, .answerRequests = false},
                RDS_PORT_OPEN,
                RDS_OK},
        AckCase{"Late",
                {.ack = AckMode::Late, .lateBy = std::chrono::milliseconds(800)},
                RDS_PORT_OPEN,
                RDS_ERR_NOT_ACKNOWLEDGED},
        AckCase{"FromTheEncoderAddressed",
                {.ack = AckMode::Positive},
                RDS_PORT_OPEN,
                RDS_OK,
                "Site=5\nEncoder=2\n"},
        // Answers that are not this frame's, or come from another encoder: none counts.
        AckCase{"ToAnotherFrame",
                {.ack = AckMode::Positive, .answerSequence = 200},
                RDS_PORT_NOT_OPENED,
                RDS_ERR_NO_PORT},
        AckCase{"Unnumbered",
                {.ack = AckMode::Positive, .answerSequence = 0},
                RDS_PORT_NOT_OPENED,
                RDS_ERR_NO_PORT},
        AckCase{"FromAnotherEncoder",
                {.ack = AckMode::Positive, .answerAddress = uecp::address(5, 3)},
                RDS_PORT_NOT_OPENED,
                RDS_ERR_NO_PORT,
                "Site=5\nEncoder=2\n"},
        AckCase{"FromAnotherSite",
                {.ack = AckMode::Positive, .answerAddress = uecp::address(6, 2)},
                RDS_PORT_NOT_OPENED,
                RDS_ERR_NO_PORT,
                "Site=5\nEncoder=2\n"}),
    [](const auto& row) { return std::string(row.param.name); });

// Over an open link, a write is taken only on its own encoder's answer to its own frame.
TEST(UecpLibrary, AWriteCountsOnlyTheAddressedEncodersAnswerToIt) {
    TempDir dir;
    EncoderPeer peer(PeerWire::Udp, {.ack = AckMode::Positive});
    LibrarySettings settings(dir, peer.port());
    settings.append(uecpSection("Acknowledge=1\nSite=5\nEncoder=2\n"));
    ASSERT_EQ(OpenPortRDS(), RDS_PORT_OPEN);
    // The peer answers correctly while the port opens, and its behaviour changes only afterwards.
    // The open takes number 1 and the eight writes below 2 to 9, so 77 matches none of them.
    const struct {
        const char* name;
        PeerBehaviour peer;
    } foreign[] = {
        {"another frame's SQC", {.ack = AckMode::Positive, .answerSequence = 77}},
        {"another encoder", {.ack = AckMode::Positive, .answerAddress = uecp::address(5, 9)}},
        {"another site", {.ack = AckMode::Positive, .answerAddress = uecp::address(1, 2)}},
        {"another encoder's negative answer",
         {.ack = AckMode::Negative, .answerAddress = uecp::address(5, 9)}},
    };
    for (const auto& row : foreign) {
        peer.setBehaviour(row.peer);
        EXPECT_EQ(VaroPI(0x1234), RDS_ERR_NOT_ACKNOWLEDGED) << row.name;
        // A correct answer must count again straight away: a refused one may cost its own write
        // but must not leave the port unusable.
        peer.setBehaviour({.ack = AckMode::Positive});
        EXPECT_EQ(VaroPI(0x1234), RDS_OK) << "after " << row.name;
    }
    ClosePortRDS();
}

// The open's request takes number 1, so 256 writes make 257 frames. The frame at index i has the
// number i % 255 + 1: index 254 gives 255, index 255 gives 1 and index 256 gives 2. Zero is passed
// over, being the number of frames that ask for no acknowledgement.
TEST(UecpLibrary, AcknowledgedFramesAreNumberedOneTo255AndRoundAgain) {
    TempDir dir;
    EncoderPeer peer(PeerWire::Udp, {.ack = AckMode::Positive});
    LibrarySettings settings(dir, peer.port());
    settings.append(uecpSection("Acknowledge=1\n"));
    ASSERT_EQ(OpenPortRDS(), RDS_PORT_OPEN);
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(VaroPI(static_cast<uint16_t>(i)), RDS_OK) << "frame " << i;
    ClosePortRDS();
    const auto frames = peer.frames(257);
    ASSERT_EQ(frames.size(), 257u);
    EXPECT_EQ(hex(frames[0].frame.message), "17 01 2C") << "the request for the mode";
    EXPECT_EQ(frames[0].frame.sequence, 1);
    EXPECT_EQ(frames[1].frame.sequence, 2);
    EXPECT_EQ(frames[254].frame.sequence, 255);
    EXPECT_EQ(frames[255].frame.sequence, 1);
    EXPECT_EQ(frames[256].frame.sequence, 2);
}

TEST(UecpLibrary, AnAcknowledgementThatCameTooLateIsNotTakenForTheNextFrame) {
    TempDir dir;
    EncoderPeer peer(PeerWire::Pty,
                     {.ack = AckMode::Late, .lateBy = std::chrono::milliseconds(600)});
    LibrarySettings settings(dir, peer.port());
    settings.append(uecpSection("Acknowledge=1\n"));
    ASSERT_EQ(OpenPortRDS(), RDS_PORT_OPEN);
    EXPECT_EQ(VaroPI(1), RDS_ERR_NOT_ACKNOWLEDGED);
    // The late answer arrives while the encoder stays silent: it must not count for frame 2.
    peer.setBehaviour({.ack = AckMode::Silent});
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(VaroPI(2), RDS_ERR_NOT_ACKNOWLEDGED);
    // The third write shows that the port recovers: after two writes without a valid answer in
    // time, a prompt one is matched to its frame again.
    peer.setBehaviour({.ack = AckMode::Positive});
    EXPECT_EQ(VaroPI(3), RDS_OK);
}

// uecpSection() is left out here, and without an [Encoder] section the library uses its byte
// protocol. The first 30 of the bytes compared is the status query made by the open; 35 is the
// command that carries the two bytes of the value.
TEST(UecpLibrary, ByteProtocolStillRunsOverTcp) {
    TempDir dir;
    EncoderPeer peer(PeerWire::Tcp);
    LibrarySettings settings(dir, peer.port());
    ASSERT_EQ(OpenPortRDS(), RDS_PORT_OPEN);
    EXPECT_EQ(VaroPI(0xC201), RDS_OK);
    ClosePortRDS();
    // The command, then the status query that confirms it.
    EXPECT_EQ(hex(peer.bytes(5)), "30 35 C2 01 30");
}

}  // namespace
