// UECP frames and message elements against published vectors, and the frame reader against
// broken and interleaved input.
#include <algorithm>
#include <cstdio>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "rt_plus.h"
#include "uecp_frame.h"
#include "uecp_message.h"

namespace kem::uecp {
namespace {

Bytes fromHex(const std::string& text) {
    Bytes bytes;
    std::istringstream in(text);
    std::string pair;
    while (in >> pair)
        bytes.push_back(static_cast<std::uint8_t>(std::stoul(pair, nullptr, 16)));
    return bytes;
}

std::string toHex(const Bytes& bytes) {
    std::string out;
    char buffer[4];
    for (const auto b : bytes) {
        std::snprintf(buffer, sizeof buffer, out.empty() ? "%02X" : " %02X", b);
        out += buffer;
    }
    return out;
}

TEST(UecpCrc, CheckValue) {
    const std::string check = "123456789";
    EXPECT_EQ(crc16(Bytes(check.begin(), check.end())), 0xD64E);
    EXPECT_EQ(crc16({}), 0x0000) << "initial 0xFFFF, final XOR 0xFFFF";
}

struct GoldenCase {
    const char* name;
    Frame frame;
    const char* wire;
};

void PrintTo(const GoldenCase& c, std::ostream* out) {
    *out << c.name;
}

class UecpGolden : public testing::TestWithParam<GoldenCase> {};

TEST_P(UecpGolden, EncodesToTheVectorAndReadsBack) {
    const GoldenCase& c = GetParam();
    EXPECT_EQ(toHex(encodeFrame(c.frame)), c.wire);
    FrameReader reader;
    const auto results = reader.feed(fromHex(c.wire));
    ASSERT_EQ(results.size(), 1u);
    EXPECT_TRUE(results[0].ok());
    EXPECT_EQ(results[0].frame, c.frame);
}

INSTANTIATE_TEST_SUITE_P(
    Vectors, UecpGolden,
    testing::Values(GoldenCase{"PiC201Sqc1ToAll", Frame{0, 1, {0x01, 0x00, 0x00, 0xC2, 0x01}},
                               "FE 00 00 01 05 01 00 00 C2 01 D6 AB FF"},
                    GoldenCase{"EmptySqc0", Frame{0, 0, {}}, "FE 00 00 00 00 7B 3F FF"},
                    GoldenCase{"Site1023Encoder63Empty", Frame{address(1023, 63), 0, {}},
                               "FE FD 02 FD 02 00 00 FD 02 FD 02 FF"},
                    // Both CRC bytes are FD, so the CRC itself is stuffed.
                    GoldenCase{"Pi1650CrcStuffed", Frame{0, 0, {0x01, 0x00, 0x00, 0x16, 0x50}},
                               "FE 00 00 00 05 01 00 00 16 50 FD 00 FD 00 FF"},
                    GoldenCase{"MessageBytesStuffed",
                               Frame{address(1, 2), 0xFE, {0xFD, 0xFE, 0xFF}},
                               "FE 00 42 FD 01 03 FD 00 FD 01 FD 02 0B 7E FF"}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(UecpFrame, AddressSplitsIntoSiteAndEncoder) {
    EXPECT_EQ(address(1023, 63), 0xFFFF);
    EXPECT_EQ(address(1, 0), 0x0040);
    EXPECT_EQ(siteOf(address(517, 9)), 517);
    EXPECT_EQ(encoderOf(address(517, 9)), 9);
}

TEST(UecpFrame, EveryByteValueAndLengthRoundTrips) {
    FrameReader reader;
    for (std::size_t length : {0u, 1u, 2u, 64u, 254u, 255u}) {
        for (int fill = 0; fill < 256; fill += 51) {
            Frame frame{address(static_cast<std::uint16_t>(length * 4), 7),
                        static_cast<std::uint8_t>(fill), Bytes(length)};
            for (std::size_t i = 0; i < length; ++i)
                frame.message[i] = static_cast<std::uint8_t>(fill + i * 37);
            const Bytes wire = encodeFrame(frame);
            EXPECT_EQ(std::count(wire.begin(), wire.end(), kStart), 1);
            EXPECT_EQ(std::count(wire.begin(), wire.end(), kStop), 1);
            const auto results = reader.feed(wire);
            ASSERT_EQ(results.size(), 1u) << length << " " << fill;
            EXPECT_TRUE(results[0].ok());
            EXPECT_EQ(results[0].frame, frame);
        }
    }
    EXPECT_THROW((void)encodeFrame(Frame{0, 0, Bytes(256)}), std::length_error);
}

struct BrokenCase {
    const char* name;
    const char* wire;
    FrameError error;
};

void PrintTo(const BrokenCase& c, std::ostream* out) {
    *out << c.name;
}

class UecpBroken : public testing::TestWithParam<BrokenCase> {};

// A broken frame is reported once, and the reader takes the good frame after it.
TEST_P(UecpBroken, IsReportedAndTheNextFrameIsRead) {
    const BrokenCase& c = GetParam();
    Bytes wire = fromHex(c.wire);
    const Bytes good = encodeFrame(Frame{0, 1, {0x01, 0x00, 0x00, 0xC2, 0x01}});
    wire.insert(wire.end(), good.begin(), good.end());
    FrameReader reader;
    const auto results = reader.feed(wire);
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0].error, c.error);
    EXPECT_TRUE(results[1].ok());
    EXPECT_EQ(results[1].frame.message, (Bytes{1, 0, 0, 0xC2, 1}));
}

INSTANTIATE_TEST_SUITE_P(
    Faults, UecpBroken,
    testing::Values(
        BrokenCase{"CrcOneBitOff", "FE 00 00 01 05 01 00 00 C2 01 D6 AA FF", FrameError::BadCrc},
        BrokenCase{"MessageByteChanged", "FE 00 00 01 05 01 00 00 C3 01 D6 AB FF",
                   FrameError::BadCrc},
        BrokenCase{"EscapeOfUnknownByte", "FE 00 00 00 00 FD 03 7B 3F FF", FrameError::BadStuffing},
        BrokenCase{"EscapeThenStop", "FE 00 00 00 00 FD FF", FrameError::BadStuffing},
        BrokenCase{"LengthTooLong", "FE 00 00 01 06 01 00 00 C2 01 D6 AB FF",
                   FrameError::LengthMismatch},
        BrokenCase{"LengthTooShort", "FE 00 00 01 04 01 00 00 C2 01 D6 AB FF",
                   FrameError::LengthMismatch},
        BrokenCase{"TooFewBytes", "FE 00 00 FF", FrameError::LengthMismatch},
        BrokenCase{"StartInsideFrame", "FE 00 00 01 05 01 00", FrameError::EndMissing}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(UecpReader, OversizeIsReportedWithoutGrowing) {
    FrameReader reader;
    Bytes flood{kStart};
    flood.insert(flood.end(), 10'000, 0x41);
    const auto results = reader.feed(flood);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].error, FrameError::Oversize);
    EXPECT_TRUE(reader.feed(fromHex("FE 00 00 00 00 7B 3F FF")).at(0).ok());
}

TEST(UecpReader, BytesOutsideFramesAreSkippedAndSplitsDontMatter) {
    const Bytes wire = fromHex(
        "00 41 FF FD 02 FE 00 00 00 00 7B 3F FF 13 FE 00 00 01 05 01 00 00 "
        "C2 01 D6 AB FF");
    FrameReader reader;
    std::vector<ReadResult> results;
    for (const std::uint8_t byte : wire)
        if (auto result = reader.push(byte))
            results.push_back(*result);
    ASSERT_EQ(results.size(), 2u);
    EXPECT_TRUE(results[0].ok() && results[1].ok());
    EXPECT_EQ(results[1].frame.sequence, 1);
}

TEST(UecpReader, BadCrcStillTellsWhomToAnswer) {
    FrameReader reader;
    const auto results = reader.feed(fromHex("FE 00 42 17 05 01 00 00 C2 01 00 00 FF"));
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].error, FrameError::BadCrc);
    EXPECT_EQ(results[0].frame.address, address(1, 2));
    EXPECT_EQ(results[0].frame.sequence, 0x17);
    EXPECT_EQ(acknowledgementCodeFor(results[0].error),
              static_cast<std::uint8_t>(AckCode::CrcError));
}

struct ElementCase {
    const char* name;
    MessageElement element;
    const char* bytes;
};

void PrintTo(const ElementCase& c, std::ostream* out) {
    *out << c.name;
}

class UecpElements : public testing::TestWithParam<ElementCase> {};

TEST_P(UecpElements, BuildAndParseBack) {
    const ElementCase& c = GetParam();
    Bytes bytes;
    appendElement(c.element, bytes);
    EXPECT_EQ(toHex(bytes), c.bytes);
    const auto parsed = parseMessage(bytes);
    ASSERT_TRUE(parsed);
    ASSERT_EQ(parsed->size(), 1u);
    EXPECT_EQ(parsed->front(), c.element);
}

const std::uint8_t kThreeCodes[] = {1, 204, 100};
const std::uint8_t kTwoCodes[] = {140, 17};

INSTANTIATE_TEST_SUITE_P(
    Builders, UecpElements,
    testing::Values(
        ElementCase{"Pi", piElement(0xC201), "01 00 00 C2 01"},
        ElementCase{"PsPadded", psElement("KEM"), "02 00 00 4B 45 4D 20 20 20 20 20"},
        ElementCase{"PsCut", psElement("HELLO WORLD"), "02 00 00 48 45 4C 4C 4F 20 57 4F"},
        ElementCase{"TaOnly", taTpElement(true, false), "03 00 00 01"},
        ElementCase{"TpOnly", taTpElement(false, true), "03 00 00 02"},
        ElementCase{"DiStereoDynamic", diElement({true, false, false, true}), "04 00 00 09"},
        ElementCase{"DiHeadCompressed", diElement({false, true, true, false}), "04 00 00 06"},
        ElementCase{"Music", msElement(true), "05 00 00 01"},
        ElementCase{"Pty", ptyElement(10), "07 00 00 0A"},
        ElementCase{"RadioTextA", radioTextElement("HI", false), "0A 00 00 03 00 48 49"},
        ElementCase{"RadioTextToggled", radioTextElement("", true), "0A 00 00 01 01"},
        ElementCase{"AfNone", afListElement({}), "13 00 00 04 00 00 E0 CD"},
        ElementCase{"AfTwo", afListElement(kTwoCodes), "13 00 00 06 00 00 E2 8C 11 CD"},
        ElementCase{"AfThree", afListElement(kThreeCodes), "13 00 00 06 00 00 E3 01 CC 64"},
        ElementCase{"ClockEast", realTimeClockElement({2012, 9, 25, 21, 30, 0, 0, 8}),
                    "0D 0C 09 19 15 1E 00 00 08"},
        ElementCase{"ClockWest", realTimeClockElement({2013, 1, 15, 3, 10, 0, 0, -10}),
                    "0D 0D 01 0F 03 0A 00 00 2A"},
        ElementCase{"ClockTimeOn", clockTimeOnElement(true), "19 01"},
        ElementCase{"RequestMode", requestElement(Element::CommunicationMode), "17 01 2C"},
        ElementCase{"RequestPi", requestElement(Element::Pi), "17 03 01 00 00"},
        ElementCase{"Mode", communicationModeElement(CommunicationMode::OnRequest), "2C 01"},
        ElementCase{"AckOk", acknowledgementElement({0, 0}), "18 00"},
        ElementCase{"AckCrcError", acknowledgementElement({1, 0x2A}), "18 01 2A"},
        // RT+ (AID 4BD7) in group 11A (type code 10110), template 0; then an item's tags:
        // toggle and running, artist (4) from 0 for 6, title (1) from 9 for 6.
        ElementCase{"OdaConfigurationRtPlus", odaConfigurationElement({0x16, 0x4BD7, 0}),
                    "40 16 4B D7 00 00 00 00"},
        ElementCase{"OdaDataRtPlus", odaGroupDataElement({0x4BD7, 0x18, 0x800A, 0x0925}),
                    "46 08 4B D7 00 18 80 0A 09 25"}),
    [](const auto& row) { return std::string(row.param.name); });

// The tags' 37 bits as the ODA data carries them, from the RT+ layout both sides share.
TEST(UecpElements, RtPlusTagsTravelAsOdaData) {
    protocol::RtPlusTags tags;
    tags.toggle = true;
    tags.tags = {protocol::RtPlusTag{4, 0, 6}, protocol::RtPlusTag{1, 9, 6}};
    const protocol::RtPlusBits bits = protocol::rtPlusBits(tags);
    const MessageElement element =
        odaGroupDataElement({0x4BD7, bits.blockB, bits.blockC, bits.blockD});
    EXPECT_EQ(element.data, (Bytes{0x4B, 0xD7, 0x00, 0x18, 0x80, 0x0A, 0x09, 0x25}));
    const auto decoded = decodeOdaGroupData(element.data);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(protocol::rtPlusTags({decoded->blockB, decoded->blockC, decoded->blockD}), tags);
    EXPECT_FALSE(decodeOdaGroupData(Bytes(element.data.begin(), element.data.end() - 1)));
}

TEST(UecpElements, LongRadioTextIsCutTo64) {
    const auto element = radioTextElement(std::string(70, 'x'), false);
    EXPECT_EQ(element.data.size(), 1u + 64u);
}

TEST(UecpMessage, SeveralElementsParseInOrder) {
    const MessageElement elements[] = {taTpElement(true, true), ptyElement(3),
                                       acknowledgementElement({6, 9}), clockTimeOnElement(true)};
    const auto parsed = parseMessage(message(elements));
    ASSERT_TRUE(parsed);
    ASSERT_EQ(parsed->size(), 4u);
    EXPECT_EQ((*parsed)[2].data, (Bytes{6, 9}));
    const auto ack = decodeAcknowledgement((*parsed)[2]);
    ASSERT_TRUE(ack);
    EXPECT_FALSE(ack->positive());
    EXPECT_EQ(ack->sequence, 9);
}

TEST(UecpMessage, TruncatedOrUnknownElementsAreRejected) {
    for (const char* broken : {"01 00 00 C2", "0A 00 00 05 00 41", "0D 0C 09", "18", "18 01",
                               "17 02 01", "7F 00", "05 00 00 01 99"}) {
        SCOPED_TRACE(broken);
        EXPECT_FALSE(parseMessage(fromHex(broken)));
    }
    EXPECT_TRUE(parseMessage({}).value().empty());
}

TEST(UecpMessage, ClockDecodesBack) {
    const ClockTime west{2013, 1, 15, 3, 10, 0, 0, -10};
    EXPECT_EQ(decodeRealTimeClock(realTimeClockElement(west).data), west);
    EXPECT_FALSE(decodeRealTimeClock(Bytes(7)));
}

// The clock's fields at and just past the ends of their ranges; a leap day only in a leap year.
TEST(UecpMessage, ClockFieldsOutOfRangeAreRefused) {
    struct Case {
        const char* name;
        const char* data;
        bool inRange;
    };
    const Case cases[] = {
        {"first moment", "00 01 01 00 00 00 00 00", true},
        {"last moment", "63 0C 1F 17 3B 3B 63 1F", true},
        {"leap day", "0C 02 1D 0C 00 00 00 00", true},
        {"west, most", "0C 02 1C 0C 00 00 00 3F", true},
        {"leap day of a common year", "0D 02 1D 0C 00 00 00 00", false},
        {"year 100", "64 01 01 00 00 00 00 00", false},
        {"all 255", "63 FF FF FF FF FF 00 08", false},
        {"month 0", "0C 00 01 00 00 00 00 00", false},
        {"month 13", "0C 0D 01 00 00 00 00 00", false},
        {"day 0", "0C 09 00 00 00 00 00 00", false},
        {"31 September", "0C 09 1F 00 00 00 00 00", false},
        {"hour 24", "0C 09 19 18 00 00 00 00", false},
        {"minute 60", "0C 09 19 15 3C 00 00 00", false},
        {"second 60", "0C 09 19 15 1E 3C 00 00", false},
        {"centisecond 100", "0C 09 19 15 1E 00 64 00", false},
        {"offset bit 6", "0C 09 19 15 1E 00 00 48", false},
        {"offset bit 7", "0C 09 19 15 1E 00 00 88", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto time = decodeRealTimeClock(fromHex(c.data));
        ASSERT_TRUE(time);
        EXPECT_EQ(clockTimeInRange(*time), c.inRange);
    }
}

// The one-byte elements and the PS as requests answer them: a bit or a value the element does
// not have is refused.
TEST(UecpMessage, ElementValuesOutOfRangeAreRefused) {
    EXPECT_EQ(decodePty(Bytes{31}), 31);
    EXPECT_FALSE(decodePty(Bytes{32}));
    EXPECT_EQ(decodeDi(Bytes{15}), DecoderIdentification::fromBits(15));
    EXPECT_FALSE(decodeDi(Bytes{16}));
    EXPECT_TRUE(decodeTaTp(Bytes{3}));
    EXPECT_FALSE(decodeTaTp(Bytes{4}));
    EXPECT_EQ(decodeMs(Bytes{1}), true);
    EXPECT_FALSE(decodeMs(Bytes{2}));
    EXPECT_EQ(decodeClockTimeOn(Bytes{0}), false);
    EXPECT_FALSE(decodeClockTimeOn(Bytes{2}));
    EXPECT_FALSE(decodePty(Bytes{}));
    EXPECT_EQ(decodePs(psElement("KEM FM").data), "KEM FM  ");
    for (const std::uint8_t code : {0x00, 0x0D, 0x1F, 0x7F, 0xFF}) {
        Bytes ps = psElement("KEM FM").data;
        ps[3] = code;
        EXPECT_FALSE(decodePs(ps)) << int{code};
    }
    EXPECT_FALSE(decodePs(Bytes(7, 'A')));
    EXPECT_EQ(decodePi(piElement(0xC201).data), 0xC201);
}

// AF codes that are no frequency: 0, the filler, 206 and above.
TEST(UecpMessage, AfListsWithCodesThatAreNoFrequencyAreRefused) {
    EXPECT_EQ(decodeAfList(afListElement(std::vector<std::uint8_t>{1, 204}).data),
              (std::vector<std::uint8_t>{1, 204}));
    for (const char* list : {"00 00 E1 00 CD", "00 00 E2 CD 11", "00 00 E1 CE CD", "00 00 E1 FF CD",
                             "00 00 E2 11 E0"}) {
        SCOPED_TRACE(list);
        EXPECT_FALSE(decodeAfList(fromHex(list)));
    }
}

TEST(UecpMessage, RadioTextOfMoreThan64IsRefused) {
    EXPECT_EQ(decodeRadioText(radioTextElement(std::string(64, 'A'), false).data),
              std::string(64, 'A'));
    Bytes longer(66, 'A');
    longer[0] = 0;
    EXPECT_FALSE(decodeRadioText(longer));
    EXPECT_EQ(decodeRadioText(Bytes{}), "");
}

}  // namespace
}  // namespace kem::uecp
