// UECP message elements (EBU SPB 490, IEC 62106-10): what a frame's MSG carries, one element
// after another. Builders give an element's bytes; parseMessage splits a MSG into elements.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "rds.h"
#include "uecp_frame.h"

namespace kem::uecp {

// Message element codes (MEC) this product uses.
enum class Element : std::uint8_t {
    Pi = 0x01,
    Ps = 0x02,
    TaTp = 0x03,           // bit 0 TA, bit 1 TP
    Di = 0x04,             // bit 0 stereo, 1 artificial head, 2 compressed, 3 dynamic PTY
    Ms = 0x05,             // bit 0 music
    Pty = 0x07,            // 0-31
    RadioText = 0x0A,      // MEL, configuration byte, up to 64 characters
    RealTimeClock = 0x0D,  // YY MM DD hh mm ss cs LTO, UTC
    AfList = 0x13,         // MEL, start location (2 bytes), then the list as group 0A carries it
    Request = 0x17,        // MEL, the element asked for (and its DSN/PSN where it has them)
    Acknowledgement = 0x18,
    ClockTimeOn = 0x19,        // 0 off, 1 on
    CommunicationMode = 0x2C,  // 0 one-way, 1 replies on request, 2 spontaneous
    // Open data applications: which group carries an application (announced in 3A), and the
    // data of one such group.
    OdaConfiguration = 0x40,  // group type code, AID, configuration, 3A message, timeout
    OdaData = 0x46,           // MEL, AID, configuration, the group's free bits
};

[[nodiscard]] constexpr std::uint8_t code(Element element) {
    return static_cast<std::uint8_t>(element);
}

// Acknowledgement codes (element 0x18).
enum class AckCode : std::uint8_t {
    Ok = 0,
    CrcError = 1,
    NotReceived = 2,
    UnknownMessage = 3,
    InvalidDsn = 4,
    InvalidPsn = 5,
    ParameterOutOfRange = 6,
    ElementLength = 7,
    FieldLength = 8,
    NotAcceptable = 9,
    EndMissing = 10,
    BufferOverflow = 11,
    BadStuffing = 12,
    UnexpectedEnd = 13,
};

enum class CommunicationMode : std::uint8_t { OneWay = 0, OnRequest = 1, Spontaneous = 2 };

inline constexpr std::uint8_t kCurrentDataSet = 0;  // DSN 0
inline constexpr std::uint8_t kMainService = 0;     // PSN 0

// One message element: its code, its DSN and PSN where the element has them, and its data
// (after the MEL for elements that have one).
struct MessageElement {
    std::uint8_t code = 0;
    std::uint8_t dsn = 0;
    std::uint8_t psn = 0;
    Bytes data;

    friend bool operator==(const MessageElement&, const MessageElement&) = default;
};

// How an element is laid out on the wire.
struct ElementLayout {
    bool dataSetAndService = false;  // DSN and PSN follow the code
    bool lengthByte = false;         // MEL follows (after DSN and PSN)
    std::size_t fixedLength = 0;     // data bytes when there is no MEL
};

// The layout of `code`; nothing for an element this product doesn't know.
[[nodiscard]] std::optional<ElementLayout> layoutOf(std::uint8_t code);

// The element's bytes, appended to `message`. A data length that doesn't fit its layout
// throws std::length_error.
void appendElement(const MessageElement& element, Bytes& message);

// The elements of a MSG; nothing when an element is unknown or runs past the end.
[[nodiscard]] std::optional<std::vector<MessageElement>> parseMessage(
    std::span<const std::uint8_t> message);

// Builders of the elements, for DSN 0 and PSN 0 where the element has them.
[[nodiscard]] MessageElement piElement(std::uint16_t pi);
// The first eight characters of `text`, padded with spaces.
[[nodiscard]] MessageElement psElement(std::string_view text);
[[nodiscard]] MessageElement taTpElement(bool ta, bool tp);
using protocol::DecoderIdentification;
[[nodiscard]] MessageElement diElement(DecoderIdentification di);
[[nodiscard]] MessageElement msElement(bool music);
[[nodiscard]] MessageElement ptyElement(std::uint8_t pty);
// RadioText flushed and loaded, sent with the encoder's default number of transmissions (0);
// `toggleAb` sets bit 0 of the configuration byte. At most 64 characters are taken.
[[nodiscard]] MessageElement radioTextElement(std::string_view text, bool toggleAb);
// A new AF list (method A, start location 0): 224 + n and the codes, 205 filling the last
// pair. At most 25 codes are taken.
[[nodiscard]] MessageElement afListElement(std::span<const std::uint8_t> codes);
// The codes of a new AF list (element 0x13's data after the MEL) as afListElement lays it out;
// nothing for another start location, a list whose count does not match its codes, or a code
// that is no frequency (0, 205 to 255).
[[nodiscard]] std::optional<std::vector<std::uint8_t>> decodeAfList(
    std::span<const std::uint8_t> data);
// The characters of a RadioText element's data after the MEL (the configuration byte first);
// empty for MEL 0, nothing for more than 64 characters.
[[nodiscard]] std::optional<std::string> decodeRadioText(std::span<const std::uint8_t> data);

// The values of the fixed-length elements, as an encoder answers a request for them (their data
// after DSN and PSN). Each gives nothing for data of another length or a value out of its range:
// a bit the element does not have, a programme type above 31, a PS code that is no character of
// the RDS set (a control code, 0x7F, 0xFF).
[[nodiscard]] std::optional<std::uint16_t> decodePi(std::span<const std::uint8_t> data);
[[nodiscard]] std::optional<std::string> decodePs(std::span<const std::uint8_t> data);
struct TrafficFlags {
    bool ta = false;
    bool tp = false;
};
[[nodiscard]] std::optional<TrafficFlags> decodeTaTp(std::span<const std::uint8_t> data);
[[nodiscard]] std::optional<DecoderIdentification> decodeDi(std::span<const std::uint8_t> data);
[[nodiscard]] std::optional<bool> decodeMs(std::span<const std::uint8_t> data);
[[nodiscard]] std::optional<std::uint8_t> decodePty(std::span<const std::uint8_t> data);
[[nodiscard]] std::optional<bool> decodeClockTimeOn(std::span<const std::uint8_t> data);

// Real-time clock, UTC; the local offset in half hours (-31 to 31).
struct ClockTime {
    int year = 2000;  // sent as its last two digits
    int month = 1;
    int day = 1;
    int hour = 0;
    int minute = 0;
    int second = 0;
    int centisecond = 0;
    int offsetHalfHours = 0;

    friend bool operator==(const ClockTime&, const ClockTime&) = default;
};
[[nodiscard]] MessageElement realTimeClockElement(const ClockTime& time);
// Nothing when `data` isn't the 8 bytes of element 0x0D. The fields come back as they stand,
// the year as 2000 + YY; an offset byte with bit 6 or 7 set gives a size above 31, which
// clockTimeInRange refuses.
[[nodiscard]] std::optional<ClockTime> decodeRealTimeClock(std::span<const std::uint8_t> data);
// Whether each field of `time` is in its range: the year 2000-2099 (two digits on the wire), a
// day of the month, 0-23 h, 0-59 min and s, 0-99 cs, and at most 31 half hours of offset.
[[nodiscard]] bool clockTimeInRange(const ClockTime& time);
[[nodiscard]] MessageElement clockTimeOnElement(bool on);

// An open data application's announcement (element 0x40): the group that carries it as a 5-bit
// type code (protocol::group::typeCode), its AID, and the 16 message bits 3A carries in block C.
// The configuration byte goes as 0 (the encoder's defaults), and the timeout as 0 (none).
struct OdaConfiguration {
    std::uint8_t groupTypeCode = 0;
    std::uint16_t aid = 0;
    std::uint16_t message = 0;

    friend bool operator==(const OdaConfiguration&, const OdaConfiguration&) = default;
};
[[nodiscard]] MessageElement odaConfigurationElement(const OdaConfiguration& configuration);
// Nothing when `data` isn't the 7 bytes of element 0x40.
[[nodiscard]] std::optional<OdaConfiguration> decodeOdaConfiguration(
    std::span<const std::uint8_t> data);

// The data of one version A group of an open data application (element 0x46): its AID and the
// 37 bits the application has, the low 5 of block B and blocks C and D. The configuration byte
// goes as 0 (the encoder's defaults).
struct OdaGroupData {
    std::uint16_t aid = 0;
    std::uint8_t blockB = 0;  // 5 bits
    std::uint16_t blockC = 0;
    std::uint16_t blockD = 0;

    friend bool operator==(const OdaGroupData&, const OdaGroupData&) = default;
};
[[nodiscard]] MessageElement odaGroupDataElement(const OdaGroupData& data);
// Nothing when `data` isn't the 8 bytes (after the MEL) of a version A group's ODA data.
[[nodiscard]] std::optional<OdaGroupData> decodeOdaGroupData(std::span<const std::uint8_t> data);

[[nodiscard]] MessageElement requestElement(Element asked);
[[nodiscard]] MessageElement communicationModeElement(CommunicationMode mode);

// Acknowledgement: the code, and for a negative one the SQC of the frame it answers.
struct Acknowledgement {
    std::uint8_t code = 0;
    std::uint8_t sequence = 0;

    [[nodiscard]] bool positive() const { return code == 0; }
};
[[nodiscard]] MessageElement acknowledgementElement(Acknowledgement ack);
[[nodiscard]] std::optional<Acknowledgement> decodeAcknowledgement(const MessageElement& element);

// A message of the given elements.
[[nodiscard]] Bytes message(std::span<const MessageElement> elements);

}  // namespace kem::uecp
