#include "uecp_message.h"

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

#include "date_word.h"
#include "rds_basic_charset.h"

namespace kem::uecp {
namespace {

MessageElement withDataSet(Element element, Bytes data) {
    return MessageElement{code(element), kCurrentDataSet, kMainService, std::move(data)};
}

MessageElement plain(Element element, Bytes data) {
    return MessageElement{code(element), 0, 0, std::move(data)};
}

std::uint8_t bit(bool value, int position) {
    return static_cast<std::uint8_t>((value ? 1 : 0) << position);
}

// 0x40: group type code, AID (2 bytes), configuration, message (2 bytes), timeout.
constexpr std::size_t kOdaConfigurationLength = 7;
// 0x46 for a version A group: AID (2 bytes), configuration, block B's 5 bits, blocks C and D.
constexpr std::size_t kOdaGroupDataLength = 8;
constexpr std::uint8_t kOdaDefaults = 0;

std::uint8_t high(std::uint16_t value) {
    return static_cast<std::uint8_t>(value >> 8);
}
std::uint8_t low(std::uint16_t value) {
    return static_cast<std::uint8_t>(value & 0xFF);
}
std::uint16_t word(std::uint8_t high, std::uint8_t low) {
    return static_cast<std::uint16_t>(high << 8 | low);
}

// Element 03: bit 0 TA, bit 1 TP.
constexpr std::uint8_t kTaTpBits = 0x03;
// Element 0D: the offset's size in half hours in bits 4-0, its sign in bit 5; two-digit years.
constexpr int kMaxOffset = 31;
constexpr int kOffsetNegative = 0x20;
constexpr int kFirstClockYear = 2000;
constexpr int kLastClockYear = 2099;
constexpr int kLastCentisecond = 99;

// The one byte of a fixed-length element, when it is at most `last`.
std::optional<std::uint8_t> byteWithin(std::span<const std::uint8_t> data, std::uint8_t last) {
    if (data.size() != 1 || data[0] > last)
        return std::nullopt;
    return data[0];
}

// The acknowledgement carries the SQC of the frame it answers only when it is negative.
std::size_t acknowledgementLength(std::uint8_t ackCode) {
    return ackCode == 0 ? 1 : 2;
}

}  // namespace

std::optional<ElementLayout> layoutOf(std::uint8_t elementCode) {
    switch (static_cast<Element>(elementCode)) {
        case Element::Pi:
            return ElementLayout{true, false, 2};
        case Element::Ps:
            return ElementLayout{true, false, protocol::kPsLength};
        case Element::TaTp:
        case Element::Di:
        case Element::Ms:
        case Element::Pty:
            return ElementLayout{true, false, 1};
        case Element::RadioText:
        case Element::AfList:
            return ElementLayout{true, true, 0};
        case Element::RealTimeClock:
            return ElementLayout{false, false, 8};
        case Element::Request:
        case Element::OdaData:
            return ElementLayout{false, true, 0};
        case Element::OdaConfiguration:
            return ElementLayout{false, false, kOdaConfigurationLength};
        case Element::Acknowledgement:
            return ElementLayout{false, false, 0};  // acknowledgementLength()
        case Element::ClockTimeOn:
        case Element::CommunicationMode:
            return ElementLayout{false, false, 1};
    }
    return std::nullopt;
}

void appendElement(const MessageElement& element, Bytes& out) {
    const auto layout = layoutOf(element.code);
    if (!layout)
        throw std::invalid_argument("unknown UECP element");
    const bool ack = element.code == code(Element::Acknowledgement);
    const std::size_t expected =
        ack && !element.data.empty() ? acknowledgementLength(element.data[0]) : layout->fixedLength;
    if (layout->lengthByte ? element.data.size() > 255
                           : element.data.size() != expected || (ack && element.data.empty()))
        throw std::length_error("UECP element data of the wrong length");
    out.push_back(element.code);
    if (layout->dataSetAndService) {
        out.push_back(element.dsn);
        out.push_back(element.psn);
    }
    if (layout->lengthByte)
        out.push_back(static_cast<std::uint8_t>(element.data.size()));
    out.insert(out.end(), element.data.begin(), element.data.end());
}

std::optional<std::vector<MessageElement>> parseMessage(std::span<const std::uint8_t> message) {
    std::vector<MessageElement> elements;
    std::size_t at = 0;
    auto take = [&](std::size_t count) -> std::optional<std::span<const std::uint8_t>> {
        if (message.size() - at < count)
            return std::nullopt;
        const auto part = message.subspan(at, count);
        at += count;
        return part;
    };
    while (at < message.size()) {
        MessageElement element;
        element.code = message[at++];
        const auto layout = layoutOf(element.code);
        if (!layout)
            return std::nullopt;
        if (layout->dataSetAndService) {
            const auto numbers = take(2);
            if (!numbers)
                return std::nullopt;
            element.dsn = (*numbers)[0];
            element.psn = (*numbers)[1];
        }
        std::size_t length = layout->fixedLength;
        if (layout->lengthByte) {
            const auto mel = take(1);
            if (!mel)
                return std::nullopt;
            length = (*mel)[0];
        } else if (element.code == code(Element::Acknowledgement)) {
            if (at == message.size())
                return std::nullopt;
            length = acknowledgementLength(message[at]);
        }
        const auto data = take(length);
        if (!data)
            return std::nullopt;
        element.data.assign(data->begin(), data->end());
        elements.push_back(std::move(element));
    }
    return elements;
}

MessageElement piElement(std::uint16_t pi) {
    return withDataSet(Element::Pi,
                       {static_cast<std::uint8_t>(pi >> 8), static_cast<std::uint8_t>(pi & 0xFF)});
}

MessageElement psElement(std::string_view text) {
    Bytes ps(protocol::kPsLength, ' ');
    std::copy_n(text.begin(), std::min(text.size(), protocol::kPsLength), ps.begin());
    return withDataSet(Element::Ps, std::move(ps));
}

MessageElement taTpElement(bool ta, bool tp) {
    return withDataSet(Element::TaTp, {static_cast<std::uint8_t>(bit(ta, 0) | bit(tp, 1))});
}

MessageElement diElement(DecoderIdentification di) {
    return withDataSet(Element::Di, {di.bits()});
}

MessageElement msElement(bool music) {
    return withDataSet(Element::Ms, {bit(music, 0)});
}

MessageElement ptyElement(std::uint8_t pty) {
    return withDataSet(Element::Pty, {pty});
}

MessageElement radioTextElement(std::string_view text, bool toggleAb) {
    // Configuration byte: bit 0 A/B toggle, bits 4-1 transmissions (0: the encoder's
    // default), bits 6-5 buffer (00: flush and load).
    Bytes data{bit(toggleAb, 0)};
    const std::string_view taken = text.substr(0, protocol::kMaxTextLength);
    data.insert(data.end(), taken.begin(), taken.end());
    return withDataSet(Element::RadioText, std::move(data));
}

MessageElement afListElement(std::span<const std::uint8_t> codes) {
    const auto list = codes.first(std::min(codes.size(), protocol::kMaxAfList));
    Bytes data{0x00, 0x00, static_cast<std::uint8_t>(protocol::kAfCountBase + list.size())};
    data.insert(data.end(), list.begin(), list.end());
    if (list.size() % 2 == 0)
        data.push_back(protocol::kAfFillerCode);
    return withDataSet(Element::AfList, std::move(data));
}

MessageElement realTimeClockElement(const ClockTime& time) {
    const int magnitude = std::min(std::abs(time.offsetHalfHours), kMaxOffset);
    const auto offset =
        static_cast<std::uint8_t>((time.offsetHalfHours < 0 ? kOffsetNegative : 0) | magnitude);
    auto byteOf = [](int value) { return static_cast<std::uint8_t>(value); };
    return plain(Element::RealTimeClock,
                 {byteOf(((time.year % 100) + 100) % 100), byteOf(time.month), byteOf(time.day),
                  byteOf(time.hour), byteOf(time.minute), byteOf(time.second),
                  byteOf(time.centisecond), offset});
}

std::optional<std::vector<std::uint8_t>> decodeAfList(std::span<const std::uint8_t> data) {
    if (data.size() < 3 || data[0] != 0 || data[1] != 0 || data[2] < protocol::kAfCountBase ||
        data[2] > protocol::kLastAfCountCode)
        return std::nullopt;
    const std::size_t count = data[2] - protocol::kAfCountBase;
    std::vector<std::uint8_t> codes(data.begin() + 3, data.end());
    if (codes.size() == count + 1 && codes.back() == protocol::kAfFillerCode)
        codes.pop_back();
    if (codes.size() != count ||
        !std::all_of(codes.begin(), codes.end(), protocol::isFrequencyCode))
        return std::nullopt;
    return codes;
}

std::optional<std::string> decodeRadioText(std::span<const std::uint8_t> data) {
    if (data.size() < 2)
        return std::string();
    if (data.size() - 1 > protocol::kMaxTextLength)
        return std::nullopt;
    return std::string(data.begin() + 1, data.end());
}

std::optional<std::uint16_t> decodePi(std::span<const std::uint8_t> data) {
    if (data.size() != 2)
        return std::nullopt;
    return word(data[0], data[1]);
}

std::optional<std::string> decodePs(std::span<const std::uint8_t> data) {
    if (data.size() != protocol::kPsLength ||
        std::any_of(data.begin(), data.end(), [](std::uint8_t c) {
            return protocol::rdsCharacter(c) == protocol::kUnassignedRdsCode;
        }))
        return std::nullopt;
    return std::string(data.begin(), data.end());
}

std::optional<TrafficFlags> decodeTaTp(std::span<const std::uint8_t> data) {
    const auto bits = byteWithin(data, kTaTpBits);
    if (!bits)
        return std::nullopt;
    return TrafficFlags{(*bits & 0x01) != 0, (*bits & 0x02) != 0};
}

std::optional<DecoderIdentification> decodeDi(std::span<const std::uint8_t> data) {
    const auto bits = byteWithin(data, protocol::kLastDecoderIdentification);
    if (!bits)
        return std::nullopt;
    return DecoderIdentification::fromBits(*bits);
}

std::optional<bool> decodeMs(std::span<const std::uint8_t> data) {
    const auto bits = byteWithin(data, 1);
    if (!bits)
        return std::nullopt;
    return *bits == 1;
}

std::optional<std::uint8_t> decodePty(std::span<const std::uint8_t> data) {
    return byteWithin(data, protocol::kLastProgrammeType);
}

std::optional<bool> decodeClockTimeOn(std::span<const std::uint8_t> data) {
    return decodeMs(data);
}

std::optional<ClockTime> decodeRealTimeClock(std::span<const std::uint8_t> data) {
    if (data.size() != 8)
        return std::nullopt;
    const int magnitude = data[7] & ~kOffsetNegative;
    return ClockTime{2000 + data[0], data[1],
                     data[2],        data[3],
                     data[4],        data[5],
                     data[6],        (data[7] & kOffsetNegative) != 0 ? -magnitude : magnitude};
}

bool clockTimeInRange(const ClockTime& time) {
    return time.year >= kFirstClockYear && time.year <= kLastClockYear && time.month >= 1 &&
           time.month <= protocol::kLastMonth && time.day >= 1 &&
           time.day <= protocol::daysInMonth(time.year, time.month) && time.hour >= 0 &&
           time.hour <= protocol::kLastHour && time.minute >= 0 &&
           time.minute <= protocol::kLastMinute && time.second >= 0 &&
           time.second <= protocol::kLastSecond && time.centisecond >= 0 &&
           time.centisecond <= kLastCentisecond && std::abs(time.offsetHalfHours) <= kMaxOffset;
}

MessageElement clockTimeOnElement(bool on) {
    return plain(Element::ClockTimeOn, {bit(on, 0)});
}

MessageElement odaConfigurationElement(const OdaConfiguration& configuration) {
    return plain(Element::OdaConfiguration,
                 {static_cast<std::uint8_t>(configuration.groupTypeCode & 0x1F),
                  high(configuration.aid), low(configuration.aid), kOdaDefaults,
                  high(configuration.message), low(configuration.message), kOdaDefaults});
}

std::optional<OdaConfiguration> decodeOdaConfiguration(std::span<const std::uint8_t> data) {
    if (data.size() != kOdaConfigurationLength)
        return std::nullopt;
    return OdaConfiguration{static_cast<std::uint8_t>(data[0] & 0x1F), word(data[1], data[2]),
                            word(data[4], data[5])};
}

MessageElement odaGroupDataElement(const OdaGroupData& data) {
    return plain(
        Element::OdaData,
        {high(data.aid), low(data.aid), kOdaDefaults, static_cast<std::uint8_t>(data.blockB & 0x1F),
         high(data.blockC), low(data.blockC), high(data.blockD), low(data.blockD)});
}

std::optional<OdaGroupData> decodeOdaGroupData(std::span<const std::uint8_t> data) {
    if (data.size() != kOdaGroupDataLength)
        return std::nullopt;
    return OdaGroupData{word(data[0], data[1]), static_cast<std::uint8_t>(data[3] & 0x1F),
                        word(data[4], data[5]), word(data[6], data[7])};
}

MessageElement requestElement(Element asked) {
    Bytes data{code(asked)};
    if (layoutOf(code(asked)).value_or(ElementLayout{}).dataSetAndService) {
        data.push_back(kCurrentDataSet);
        data.push_back(kMainService);
    }
    return plain(Element::Request, std::move(data));
}

MessageElement communicationModeElement(CommunicationMode mode) {
    return plain(Element::CommunicationMode, {static_cast<std::uint8_t>(mode)});
}

MessageElement acknowledgementElement(Acknowledgement ack) {
    if (ack.positive())
        return plain(Element::Acknowledgement, {0});
    return plain(Element::Acknowledgement, {ack.code, ack.sequence});
}

std::optional<Acknowledgement> decodeAcknowledgement(const MessageElement& element) {
    if (element.code != code(Element::Acknowledgement) || element.data.empty() ||
        element.data.size() != acknowledgementLength(element.data[0]))
        return std::nullopt;
    return Acknowledgement{element.data[0],
                           element.data.size() > 1 ? element.data[1] : std::uint8_t{0}};
}

Bytes message(std::span<const MessageElement> elements) {
    Bytes out;
    for (const MessageElement& element : elements)
        appendElement(element, out);
    return out;
}

}  // namespace kem::uecp
