// The encoder's side of UECP: frames fed byte by byte set the encoder state, answer when asked,
// and what goes on air is read back by libv4l2rds.
#include "uecp_decoder.h"

#include <cctype>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "group_generator.h"
#include "options.h"
#include "rds_readback.h"
#include "report.h"
#include "uecp_frame.h"
#include "uecp_message.h"

namespace kem::emulator {
namespace {

using uecp::Bytes;
using uecp::MessageElement;

// A frame to `site`/`encoder` with SQC `sequence` carrying `elements`.
Bytes frame(std::vector<MessageElement> elements, std::uint8_t sequence = 0, std::uint16_t site = 0,
            std::uint8_t encoder = 0) {
    return uecp::encodeFrame({uecp::address(site, encoder), sequence, uecp::message(elements)});
}

// A frame whose message is given byte by byte, for elements no builder makes.
Bytes rawFrame(const Bytes& message, std::uint8_t sequence = 0) {
    return uecp::encodeFrame({0, sequence, message});
}

Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// What the decoder gave for a line: the log lines and the frames it sent back, read again.
struct Outcome {
    std::vector<std::string> events;
    std::vector<uecp::Frame> answers;
};

Outcome feedAll(UecpDecoder& decoder, const Bytes& line, double at = 0.0) {
    Outcome outcome;
    uecp::FrameReader reader;
    for (const std::uint8_t byte : line) {
        const FeedResult result = decoder.feed(byte, at);
        for (const DecoderEvent& event : result.events)
            outcome.events.push_back(event.description);
        for (const uecp::ReadResult& read : reader.feed(result.frame)) {
            EXPECT_TRUE(read.ok());
            outcome.answers.push_back(read.frame);
        }
    }
    return outcome;
}

// The acknowledgements among the answers: code and SQC of each.
std::vector<std::pair<unsigned, unsigned>> acknowledgements(const Outcome& outcome) {
    std::vector<std::pair<unsigned, unsigned>> acks;
    for (const uecp::Frame& answer : outcome.answers) {
        const auto elements = uecp::parseMessage(answer.message);
        EXPECT_TRUE(elements);
        for (const MessageElement& element : elements.value_or(std::vector<MessageElement>{})) {
            if (const auto ack = uecp::decodeAcknowledgement(element))
                acks.emplace_back(ack->code, ack->positive() ? answer.sequence : ack->sequence);
        }
    }
    return acks;
}

bool stateHas(const EncoderState& state, const std::string& line) {
    return ("\n" + formatStateFile(state)).find("\n" + line + "\n") != std::string::npos;
}

struct ElementCase {
    const char* name;
    Bytes line;
    unsigned ackCode;                // of the frame, sent with SQC 7
    std::vector<std::string> state;  // state file lines afterwards
};

void PrintTo(const ElementCase& c, std::ostream* out) {
    *out << c.name;
}

class Elements : public ::testing::TestWithParam<ElementCase> {};

TEST_P(Elements, SetTheStateAndAreAcknowledged) {
    const ElementCase& c = GetParam();
    UecpDecoder decoder({}, true);
    const Outcome outcome = feedAll(decoder, c.line);
    using Acks = std::vector<std::pair<unsigned, unsigned>>;
    EXPECT_EQ(acknowledgements(outcome), (Acks{{c.ackCode, 7}}));
    for (const std::string& line : c.state)
        EXPECT_TRUE(stateHas(decoder.state(), line))
            << "missing " << line << " in\n"
            << formatStateFile(decoder.state()) << "log: " << outcome.events.at(0);
}

const std::uint8_t kTwoAfs[] = {140, 17};

const ElementCase kElementCases[] = {
    {"Pi", frame({uecp::piElement(0xC201)}, 7), 0, {"pi=0xC201"}},
    {"Ps", frame({uecp::psElement("KEM FM")}, 7), 0, {"static_ps=4b454d20464d2020"}},
    {"TaTp", frame({uecp::taTpElement(true, true)}, 7), 0, {"ta=1", "tp=1"}},
    {"TpAlone", frame({uecp::taTpElement(false, true)}, 7), 0, {"ta=0", "tp=1"}},
    {"Di",
     frame({uecp::diElement({true, false, true, true})}, 7),
     0,
     {"di_stereo=1", "di_artificial_head=0", "di_compressed=1", "di_dynamic_pty=1"}},
    {"Music", frame({uecp::msElement(true)}, 7), 0, {"ms=1"}},
    {"Pty", frame({uecp::ptyElement(10)}, 7), 0, {"pty=10"}},
    {"PtyOutOfRange", frame({uecp::ptyElement(32)}, 7), 6, {"pty=0"}},
    {"RadioText",
     frame({uecp::radioTextElement("HELLO", true)}, 7),
     0,
     {"text=48454c4c4f", "text_generation=1"}},
    {"RadioTextTooLong",
     rawFrame(Bytes{0x0A, 0, 0, 66, 0x01} + Bytes(65, 'R'), 7),
     7,
     {"text=", "text_generation=0"}},
    {"AfList", frame({uecp::afListElement(kTwoAfs)}, 7), 0, {"af_list=140,17"}},
    // The Long PS up to its 0x0D; eRT's segments gathered from 0 to the one with its 0x0D, once
    // its group is configured (12A, AID 6552, UTF-8).
    {"LongPs", frame({uecp::longPsElement("Радио")}, 7), 0, {"long_ps=d0a0d0b0d0b4d0b8d0be"}},
    {"Ert",
     frame({uecp::odaConfigurationElement({24, 0x6552, 0x0001}),
            uecp::odaGroupDataElement({0x6552, 0, 0x4142, 0x4344}),
            uecp::odaGroupDataElement({0x6552, 1, 0xD096, 0x0D20})},
           7),
     0,
     {"ert=41424344d096"}},
    {"AfListOfTwentyFive",
     frame({uecp::afListElement(std::vector<std::uint8_t>(25, 100))}, 7),
     0,
     {"af_list=" +
      [] {
          std::string list = "100";
          for (int i = 1; i < 25; ++i)
              list += ",100";
          return list;
      }()}},
    {"AfCodeNamingNoFrequency",
     rawFrame({0x13, 0, 0, 5, 0, 0, 226, 140, 250}, 7),
     6,
     {"af_count=0"}},
    {"AfListAddedToAtAPlace", rawFrame({0x13, 0, 0, 5, 0, 2, 225, 140, 205}, 7), 9, {}},
    {"AfCountAboveTheCodesGiven", rawFrame({0x13, 0, 0, 5, 0, 0, 227, 140, 205}, 7), 8, {}},
    // 2025-03-30 21:30:15 UTC, one hour ahead: MJD 60764.
    {"RealTimeClock",
     frame({uecp::realTimeClockElement({2025, 3, 30, 21, 30, 15, 50, 2})}, 7),
     0,
     {"clock_set=1", "date_word=0xDAB8", "hour=21", "minute=30", "second=15", "offset=2"}},
    {"RealTimeClockNegativeOffset",
     frame({uecp::realTimeClockElement({2025, 3, 30, 21, 30, 0, 0, -7})}, 7),
     0,
     {"offset=-7"}},
    {"NoThirtiethOfFebruary",
     frame({uecp::realTimeClockElement({2024, 2, 30, 12, 0, 0, 0, 0})}, 7),
     6,
     {"clock_set=0"}},
    {"TwentyNinthOfFebruaryInALeapYear",
     frame({uecp::realTimeClockElement({2024, 2, 29, 12, 0, 0, 0, 0})}, 7),
     0,
     {"clock_set=1"}},
    {"ClockPastTheDatesThe4AGroupCarries",
     frame({uecp::realTimeClockElement({2090, 1, 1, 0, 0, 0, 0, 0})}, 7),
     6,
     {"clock_set=0"}},
    {"MinuteOutOfRange",
     frame({uecp::realTimeClockElement({2025, 3, 30, 21, 60, 0, 0, 0})}, 7),
     6,
     {"clock_set=0"}},
    {"ClockTimeOff", frame({uecp::clockTimeOnElement(false)}, 7), 0, {"clock_groups=0"}},
    {"UnknownElement", rawFrame({0x24, 0, 0, 1}, 7), 3, {"commands=1"}},
    {"AnotherDataSet", rawFrame({0x01, 5, 0, 0x12, 0x34}, 7), 4, {"pi=0x0000"}},
    {"AnotherProgrammeService", rawFrame({0x01, 0, 3, 0x12, 0x34}, 7), 5, {"pi=0x0000"}},
    {"SeveralElementsInOneFrame",
     frame({uecp::piElement(0x1234), uecp::ptyElement(5), uecp::msElement(true)}, 7),
     0,
     {"pi=0x1234", "pty=5", "ms=1"}},
    // The first refusal gives the frame's code; the elements that could be used are used.
    {"OneBadElementAmongGoodOnes",
     frame({uecp::piElement(0x1234), uecp::ptyElement(40), uecp::msElement(true)}, 7),
     6,
     {"pi=0x1234", "pty=0", "ms=1"}},
};

INSTANTIATE_TEST_SUITE_P(Uecp, Elements, ::testing::ValuesIn(kElementCases),
                         [](const auto& test) { return std::string(test.param.name); });

TEST(UecpFrames, ABadFrameIsDroppedAndTheNextGoodOneTaken) {
    UecpDecoder decoder({}, true);
    Bytes badCrc = frame({uecp::piElement(0x1111)}, 3);
    badCrc[badCrc.size() - 2] ^= 0x01;  // the CRC's low byte
    const Bytes badStuffing = {0xFE, 0x00, 0x00, 0x04, 0xFD, 0x07, 0xFF};
    const Outcome outcome = feedAll(
        decoder, badCrc + badStuffing + Bytes{0x00, 0x42} + frame({uecp::piElement(0xC201)}, 5));
    EXPECT_TRUE(stateHas(decoder.state(), "pi=0xC201"));
    EXPECT_TRUE(stateHas(decoder.state(), "commands=1"));
    ASSERT_EQ(outcome.events.size(), 3u);
    EXPECT_EQ(outcome.events[0], "DROPPED UECP frame: bad CRC (UECP site=0 encoder=0 sqc=3)");
    EXPECT_EQ(outcome.events[1], "DROPPED UECP frame: bad stuffing");
    EXPECT_EQ(outcome.events[2], "UECP site=0 encoder=0 sqc=5: PI 0xC201");
    // The bad CRC is answered (its header names the frame); the bad stuffing can't be.
    using Acks = std::vector<std::pair<unsigned, unsigned>>;
    EXPECT_EQ(acknowledgements(outcome), (Acks{{1, 3}, {0, 5}}));
}

TEST(UecpFrames, ALineOfNoiseLogsABoundedNumberOfLines) {
    UecpDecoder decoder({}, false);
    Bytes noise;
    for (int i = 0; i < 1000; ++i)
        noise = noise + Bytes{0xFE, 0x01, 0xFD, 0x09};  // bad stuffing, again and again
    const Outcome outcome = feedAll(decoder, noise);
    ASSERT_EQ(outcome.events.size(), UecpDecoder::kLoggedBadFrames);
    EXPECT_NE(outcome.events.back().find("not logged"), std::string::npos);
    // A good frame starts the count again.
    const Outcome after =
        feedAll(decoder, frame({uecp::piElement(0xC201)}) + Bytes{0xFE, 0xFD, 0x09});
    EXPECT_EQ(after.events.size(), 2u);
    EXPECT_TRUE(stateHas(decoder.state(), "pi=0xC201"));
}

TEST(UecpFrames, AFrameLeftIncompleteIsDroppedAfterASecond) {
    UecpDecoder decoder({}, false);
    const Bytes whole = frame({uecp::piElement(0xC201)});
    const Bytes half(whole.begin(), whole.begin() + 5);
    feedAll(decoder, half, 10.0);
    ASSERT_EQ(decoder.resyncDeadline(), 11.0);
    EXPECT_FALSE(decoder.expire(11.0));
    const std::optional<DecoderEvent> dropped = decoder.expire(11.5);
    ASSERT_TRUE(dropped);
    EXPECT_EQ(dropped->kind, EventKind::Dropped);
    EXPECT_FALSE(decoder.resyncDeadline());
    // The rest of the frame is then outside any frame, and the next frame is taken.
    const Outcome outcome = feedAll(
        decoder, Bytes(whole.begin() + 5, whole.end()) + frame({uecp::piElement(0x1234)}), 12.0);
    EXPECT_TRUE(stateHas(decoder.state(), "pi=0x1234"));
}

struct AddressCase {
    const char* name;
    UecpAddress ours;
    std::uint16_t site;
    std::uint8_t encoder;
    bool taken;
};

void PrintTo(const AddressCase& c, std::ostream* out) {
    *out << c.name;
}

class Addresses : public ::testing::TestWithParam<AddressCase> {};

TEST_P(Addresses, FramesForAnotherEncoderAreIgnored) {
    const AddressCase& c = GetParam();
    UecpDecoder decoder(c.ours, true);
    const Outcome outcome =
        feedAll(decoder, frame({uecp::piElement(0xC201)}, 9, c.site, c.encoder));
    EXPECT_EQ(stateHas(decoder.state(), "pi=0xC201"), c.taken);
    // An encoder answers only the frames it takes.
    EXPECT_EQ(outcome.answers.size(), c.taken ? 1u : 0u);
    // It answers with its own address, or, taking any, as the encoder the frame addressed.
    if (c.taken) {
        EXPECT_EQ(outcome.answers[0].address,
                  uecp::address(c.ours.site != 0 ? c.ours.site : c.site,
                                c.ours.encoder != 0 ? c.ours.encoder : c.encoder));
    }
}

const AddressCase kAddressCases[] = {
    {"Ours", {5, 2}, 5, 2, true},
    {"AllSitesOurEncoder", {5, 2}, 0, 2, true},
    {"OurSiteAllEncoders", {5, 2}, 5, 0, true},
    {"Everyone", {5, 2}, 0, 0, true},
    {"AnotherEncoder", {5, 2}, 5, 3, false},
    {"AnotherSite", {5, 2}, 6, 2, false},
    {"LastAddressForAnother", {5, 2}, 1023, 63, false},
    {"NoAddressOfOurOwnTakesAny", {0, 0}, 1023, 63, true},
};

INSTANTIATE_TEST_SUITE_P(Uecp, Addresses, ::testing::ValuesIn(kAddressCases),
                         [](const auto& test) { return std::string(test.param.name); });

TEST(UecpAnswers, OnlyNumberedFramesAndOnlyWhenAsked) {
    const Bytes line = frame({uecp::piElement(0xC201)}, 0) + frame({uecp::ptyElement(3)}, 200);
    UecpDecoder silent({}, false);
    EXPECT_TRUE(feedAll(silent, line).answers.empty());
    EXPECT_TRUE(stateHas(silent.state(), "pty=3"));

    UecpDecoder answering({}, true);
    const Outcome outcome = feedAll(answering, line);
    using Acks = std::vector<std::pair<unsigned, unsigned>>;
    EXPECT_EQ(acknowledgements(outcome), (Acks{{0, 200}}));
    // The positive acknowledgement is 18 00, in a frame with the SQC it answers.
    ASSERT_EQ(outcome.answers.size(), 1u);
    EXPECT_EQ(outcome.answers[0].message, (Bytes{0x18, 0x00}));
    EXPECT_EQ(outcome.answers[0].sequence, 200);
}

TEST(UecpAnswers, ARequestIsAnsweredWithTheElementAskedFor) {
    UecpDecoder decoder({}, true);
    feedAll(decoder, frame({uecp::piElement(0xC201), uecp::psElement("KEM FM")}));
    const Outcome outcome = feedAll(decoder, frame({uecp::requestElement(uecp::Element::Pi),
                                                    uecp::requestElement(uecp::Element::Ps)},
                                                   4));
    ASSERT_EQ(outcome.answers.size(), 1u);
    const auto elements = uecp::parseMessage(outcome.answers[0].message);
    ASSERT_TRUE(elements);
    ASSERT_EQ(elements->size(), 3u);
    EXPECT_EQ((*elements)[0], uecp::piElement(0xC201));
    EXPECT_EQ((*elements)[1], uecp::psElement("KEM FM"));
    EXPECT_EQ(uecp::decodeAcknowledgement((*elements)[2])->code, 0);
}

// The real-time clock asked for is the clock as it runs on since it was set (UTC, with the
// offset set); one never set is refused.
TEST(UecpAnswers, TheClockAskedForRunsOnFromItsSetting) {
    UecpDecoder decoder({}, true);
    const Bytes ask = frame({uecp::requestElement(uecp::Element::RealTimeClock)}, 7);
    const Outcome unset = feedAll(decoder, ask);
    EXPECT_EQ(acknowledgements(unset),
              (std::vector<std::pair<unsigned, unsigned>>{
                  {static_cast<unsigned>(uecp::AckCode::NotAcceptable), 7}}));

    feedAll(decoder, frame({uecp::realTimeClockElement({2025, 12, 31, 23, 59, 30, 0, -7})}), 10.0);
    const Outcome outcome = feedAll(decoder, ask, 10.0 + 45.5);
    ASSERT_EQ(outcome.answers.size(), 1u);
    const auto elements = uecp::parseMessage(outcome.answers[0].message);
    ASSERT_TRUE(elements);
    ASSERT_EQ(elements->size(), 2u);
    EXPECT_EQ(uecp::decodeRealTimeClock((*elements)[0].data),
              (uecp::ClockTime{2026, 1, 1, 0, 0, 15, 0, -7}));
}

TEST(UecpAnswers, TheCommunicationModeAskedForOnOpeningIsAnswered) {
    UecpDecoder decoder({}, true);
    // What the encoder library sends first: a request for element 2C, numbered.
    const Outcome outcome = feedAll(decoder, rawFrame({0x17, 0x01, 0x2C}, 1));
    ASSERT_EQ(outcome.answers.size(), 1u);
    EXPECT_EQ(outcome.answers[0].message, (Bytes{0x2C, 0x01, 0x18, 0x00}));
}

// The encoder on air: frames reach it between two groups.
class OnAir {
public:
    OnAir() : decoder_({}, false) {}

    void send(const Bytes& bytes) {
        for (const std::uint8_t byte : bytes)
            decoder_.feed(byte, 0.0);
    }
    void runUntil(double seconds) {
        while (generator_.airTicks() < seconds * kTicksPerSecond)
            groups_.push_back(generator_.next(decoder_.state()));
    }
    [[nodiscard]] const std::vector<test::RdsGroup>& groups() const { return groups_; }

private:
    UecpDecoder decoder_;
    GroupGenerator generator_;
    std::vector<test::RdsGroup> groups_;
};

TEST(UecpOnAir, LibraryReadsEveryElementBack) {
    const test::ScopedUtcZone utc;
    OnAir air;
    const std::uint8_t afs[] = {140, 17, 1, 204, 100};
    air.send(frame({uecp::piElement(0xC201), uecp::ptyElement(10), uecp::taTpElement(true, true),
                    uecp::msElement(true), uecp::diElement({true, false, true, true}),
                    uecp::psElement("KEM FM"), uecp::afListElement(afs),
                    uecp::radioTextElement("Radio KEM 101.5 FM", true)}) +
             frame({uecp::realTimeClockElement({2025, 3, 30, 21, 30, 45, 0, 2})}));
    air.runUntil(80.0);
    const test::Readback got = test::readBack(air.groups());

    EXPECT_EQ(got.groupErrors, 0u);
    EXPECT_EQ(got.pi, 0xC201);
    EXPECT_EQ(got.pty, 10);
    EXPECT_EQ(got.tp, true);
    EXPECT_EQ(got.ta, true);
    EXPECT_EQ(got.ms, true);
    EXPECT_EQ(got.di, 0x01 | 0x04 | 0x08);
    EXPECT_EQ(got.afMHz, (std::vector<double>{101.5, 89.2, 87.6, 107.9, 97.5}));
    EXPECT_TRUE(got.afComplete);
    // A static PS: one PS, never stepping, although the RadioText is longer than eight.
    ASSERT_EQ(got.ps.size(), 1u);
    EXPECT_EQ(got.ps[0].text, "KEM FM  ");
    EXPECT_EQ(got.radioText, "Radio KEM 101.5 FM");

    // The clock was set 45 s into its minute: a group at once, the next minute 15 s later.
    ASSERT_EQ(got.clocks.size(), 3u);
    EXPECT_EQ(got.clocks[0].group, 0u);
    EXPECT_EQ(got.clocks[1].group, (15 * kTicksPerSecond + kTicksPerGroup - 1) / kTicksPerGroup);
    for (std::size_t m = 0; m < got.clocks.size(); ++m) {
        EXPECT_EQ(got.clocks[m].mjd, 60764u);
        EXPECT_EQ(got.clocks[m].hour, 21u);
        EXPECT_EQ(got.clocks[m].minute, 30 + m);
        EXPECT_EQ(got.clocks[m].offsetHalfHours, 2);
    }
    ASSERT_TRUE(got.clocks[1].libraryTime);
    EXPECT_TRUE(
        test::libraryTimeIs(*got.clocks[1].libraryTime, test::utcSeconds(60764, 21, 31) + 3600));
}

TEST(UecpOnAir, RadioTextKeepsItsFlagUnlessToldToToggle) {
    OnAir air;
    air.send(frame({uecp::piElement(0x1234), uecp::radioTextElement("FIRST", true)}));
    air.runUntil(4.0);
    air.send(frame({uecp::radioTextElement("SECOND", false)}));
    air.runUntil(8.0);
    air.send(frame({uecp::radioTextElement("THIRD", true)}));
    air.runUntil(12.0);
    const test::Readback got = test::readBack(air.groups());
    ASSERT_EQ(got.radioTexts.size(), 3u);
    EXPECT_EQ(got.radioTexts[0].text, "FIRST");
    EXPECT_EQ(got.radioTexts[1].text, "SECOND");
    EXPECT_EQ(got.radioTexts[2].text, "THIRD");
    EXPECT_EQ(got.radioTexts[1].abFlag, got.radioTexts[0].abFlag);
    EXPECT_NE(got.radioTexts[2].abFlag, got.radioTexts[1].abFlag);
}

TEST(UecpOnAir, ClockTimeOffStopsThe4AGroupsAndOnResumesThemOnTheMinute) {
    OnAir air;
    air.send(frame(
        {uecp::piElement(0x1234), uecp::realTimeClockElement({2025, 3, 30, 21, 30, 0, 0, 0})}));
    air.runUntil(30.0);
    air.send(frame({uecp::clockTimeOnElement(false)}));
    air.runUntil(150.0);
    air.send(frame({uecp::clockTimeOnElement(true)}));
    air.runUntil(200.0);
    const test::Readback got = test::readBack(air.groups());
    // 21:30 at once; 21:31 and 21:32 pass while off; 21:33 on its edge at 180 s.
    ASSERT_EQ(got.clocks.size(), 2u);
    EXPECT_EQ(got.clocks[0].minute, 30u);
    EXPECT_EQ(got.clocks[1].minute, 33u);
    EXPECT_EQ(got.clocks[1].group, (180 * kTicksPerSecond + kTicksPerGroup - 1) / kTicksPerGroup);
}

struct UecpOptionsCase {
    const char* name;
    std::vector<std::string> args;
    bool good;
};

void PrintTo(const UecpOptionsCase& c, std::ostream* out) {
    *out << c.name;
}

class UecpOptions : public ::testing::TestWithParam<UecpOptionsCase> {};

TEST_P(UecpOptions, AreTakenOrRefusedWithAReason) {
    const ParsedOptions parsed = parseOptions(GetParam().args);
    EXPECT_EQ(parsed.options.has_value(), GetParam().good) << parsed.error;
    EXPECT_EQ(parsed.error.empty(), GetParam().good);
}

const UecpOptionsCase kUecpOptionsCases[] = {
    {"Uecp", {"--protocol", "uecp"}, true},
    {"Kem", {"--protocol=kem"}, true},
    {"OtherProtocol", {"--protocol", "rds"}, false},
    {"Address", {"--protocol", "uecp", "--site", "1023", "--encoder", "63", "--acknowledge"}, true},
    {"SiteTooHigh", {"--protocol", "uecp", "--site", "1024"}, false},
    {"EncoderTooHigh", {"--protocol", "uecp", "--encoder", "64"}, false},
    {"AddressWithoutUecp", {"--site", "3"}, false},
    {"AcknowledgeWithoutUecp", {"--acknowledge"}, false},
    {"StatusAnswerWithUecp", {"--protocol", "uecp", "--programming"}, false},
    {"Tcp", {"--listen", "tcp://127.0.0.1:0"}, true},
    {"UdpIpv6", {"--listen", "udp://[::1]:4001"}, true},
    {"ListenAndLink", {"--listen", "tcp://127.0.0.1:0", "--link", "/tmp/x"}, false},
    {"UdpStartsOnClose",
     {"--listen", "udp://127.0.0.1:0", "--fast", "--groups", "g", "--start-on-close"},
     false},
};

INSTANTIATE_TEST_SUITE_P(Uecp, UecpOptions, ::testing::ValuesIn(kUecpOptionsCases),
                         [](const auto& test) { return std::string(test.param.name); });

struct AddressTextCase {
    const char* text;
    std::optional<ListenAddress> address;
};

void PrintTo(const AddressTextCase& c, std::ostream* out) {
    *out << c.text;
}

class ListenAddresses : public ::testing::TestWithParam<AddressTextCase> {};

TEST_P(ListenAddresses, ParseAndPrintAlike) {
    const AddressTextCase& c = GetParam();
    EXPECT_EQ(parseListenAddress(c.text), c.address);
    if (c.address) {
        EXPECT_EQ(formatListenAddress(*c.address), c.text);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Texts, ListenAddresses,
    ::testing::Values(
        AddressTextCase{"tcp://127.0.0.1:4001",
                        ListenAddress{NetworkProtocol::Tcp, "127.0.0.1", 4001}},
        AddressTextCase{"udp://0.0.0.0:0", ListenAddress{NetworkProtocol::Udp, "0.0.0.0", 0}},
        AddressTextCase{"tcp://[::1]:65535", ListenAddress{NetworkProtocol::Tcp, "::1", 65535}},
        AddressTextCase{"tcp://localhost:7", ListenAddress{NetworkProtocol::Tcp, "localhost", 7}},
        AddressTextCase{"tcp://::1:4001", std::nullopt},
        AddressTextCase{"tcp://[127.0.0.1]:4001", std::nullopt},
        AddressTextCase{"tcp://127.0.0.1:65536", std::nullopt},
        AddressTextCase{"tcp://127.0.0.1:", std::nullopt},
        AddressTextCase{"tcp://:4001", std::nullopt},
        AddressTextCase{"tcp://127.0.0.1", std::nullopt},
        AddressTextCase{"http://127.0.0.1:80", std::nullopt},
        AddressTextCase{"/dev/ttyUSB0", std::nullopt}),
    [](const auto& test) {
        std::string name;
        for (const char c : std::string(test.param.text))
            name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        return name;
    });

}  // namespace
}  // namespace kem::emulator
