#include "uecp_decoder.h"

#include <algorithm>
#include <cstdio>

#include "date_word.h"
#include "rds.h"
#include "rt_plus.h"

namespace kem::emulator {
namespace {

using uecp::AckCode;
using uecp::Element;

// DSN: 0 the current data set, 255 every data set; the emulator holds one data set, number 1.
constexpr std::uint8_t kOnlyDataSet = 1;
constexpr std::uint8_t kAllDataSets = 255;
// Configuration byte of the RadioText element: bit 0 toggles the A/B flag.
constexpr std::uint8_t kToggleAb = 0x01;
constexpr std::uint8_t kLastCommunicationMode = 2;

const char* frameErrorName(uecp::FrameError error) {
    switch (error) {
        case uecp::FrameError::None:
            return "none";
        case uecp::FrameError::BadCrc:
            return "bad CRC";
        case uecp::FrameError::BadStuffing:
            return "bad stuffing";
        case uecp::FrameError::LengthMismatch:
            return "length does not match MFL";
        case uecp::FrameError::Oversize:
            return "too long";
        case uecp::FrameError::EndMissing:
            return "no end before the next frame";
    }
    return "unknown";
}

std::string frameHeader(const uecp::Frame& frame) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "UECP site=%u encoder=%u sqc=%u",
                  uecp::siteOf(frame.address), uecp::encoderOf(frame.address), frame.sequence);
    return buffer;
}

std::string text(const uecp::Bytes& bytes, std::size_t from) {
    return std::string(bytes.begin() + static_cast<std::ptrdiff_t>(std::min(from, bytes.size())),
                       bytes.end());
}

bool bit(std::uint8_t value, int position) {
    return (value >> position & 1) != 0;
}

// The UTC date and time of `clock` at `now`, counted on from when it was set.
uecp::ClockTime runningClock(const ClockState& clock, double now) {
    constexpr std::int64_t kSecondsPerDay = 24 * 60 * 60;
    const auto elapsed = static_cast<std::int64_t>(std::max(0.0, now - clock.setAt));
    const std::int64_t seconds =
        std::int64_t{clock.hour} * 3600 + clock.minute * 60 + clock.second + elapsed;
    const protocol::CalendarDate date = protocol::calendarDateOfMjd(static_cast<std::uint32_t>(
        protocol::mjdFromDateWord(clock.dateWord) + seconds / kSecondsPerDay));
    const auto second = static_cast<int>(seconds % kSecondsPerDay);
    uecp::ClockTime time;
    time.year = date.year;
    time.month = date.month;
    time.day = date.day;
    time.hour = second / 3600;
    time.minute = second / 60 % 60;
    time.second = second % 60;
    time.offsetHalfHours = clock.offsetHalfHours;
    return time;
}

}  // namespace

UecpDecoder::UecpDecoder(UecpAddress address, bool acknowledge)
    : address_(address),
      acknowledge_(acknowledge),
      communicationMode_(acknowledge ? uecp::CommunicationMode::OnRequest
                                     : uecp::CommunicationMode::OneWay) {
    // A UECP encoder's PS is the one element 02 sets; the on-air text is the RadioText alone.
    state_.staticPs = std::string();
}

FeedResult UecpDecoder::feed(std::uint8_t byte, double now) {
    FeedResult result;
    if (auto dropped = expire(now))
        result.events.push_back(std::move(*dropped));
    if (byte == uecp::kStart)
        inFrame_ = true;
    lastByteAt_ = now;
    const std::optional<uecp::ReadResult> read = reader_.push(byte);
    if (!read)
        return result;
    // A new FE that cut a frame short starts the next one.
    inFrame_ = read->error == uecp::FrameError::EndMissing;
    if (read->ok())
        take(*read, now, result);
    else
        takeBad(*read, result);
    return result;
}

std::optional<DecoderEvent> UecpDecoder::expire(double now) {
    if (!inFrame_ || !(now - lastByteAt_ > kResyncSeconds))
        return std::nullopt;
    reader_.reset();
    inFrame_ = false;
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "DROPPED incomplete UECP frame after %.1f s",
                  now - lastByteAt_);
    return DecoderEvent{EventKind::Dropped, uecp::kStart, buffer};
}

std::optional<double> UecpDecoder::resyncDeadline() const {
    if (!inFrame_)
        return std::nullopt;
    return lastByteAt_ + kResyncSeconds;
}

bool UecpDecoder::addressedToUs(std::uint16_t address) const {
    const std::uint16_t site = uecp::siteOf(address);
    const std::uint8_t encoder = uecp::encoderOf(address);
    return (site == 0 || address_.site == 0 || site == address_.site) &&
           (encoder == 0 || address_.encoder == 0 || encoder == address_.encoder);
}

std::vector<std::uint8_t> UecpDecoder::frameTo(std::uint16_t to, std::uint8_t sequence,
                                               const uecp::Bytes& message) const {
    // An encoder that takes any address answers as the one addressed, so that a client that
    // checks who answers finds the encoder it asked.
    const std::uint16_t site = address_.site != 0 ? address_.site : uecp::siteOf(to);
    const std::uint8_t encoder = address_.encoder != 0 ? address_.encoder : uecp::encoderOf(to);
    return uecp::encodeFrame({uecp::address(site, encoder), sequence, message});
}

void UecpDecoder::takeBad(const uecp::ReadResult& read, FeedResult& result) {
    ++badInARow_;
    std::string description;
    if (badInARow_ <= kLoggedBadFrames) {
        description = "DROPPED UECP frame: " + std::string(frameErrorName(read.error));
        if (read.error == uecp::FrameError::BadCrc ||
            read.error == uecp::FrameError::LengthMismatch)
            description += " (" + frameHeader(read.frame) + ")";
        if (badInARow_ == kLoggedBadFrames)
            description += "; further bad frames are not logged until a good one comes";
        result.events.push_back({EventKind::Dropped, uecp::kStart, std::move(description)});
    }
    // A frame whose header could be read tells whom to answer; the others go unanswered, as
    // a receiver can't know they were meant for it.
    const bool headerRead =
        read.error == uecp::FrameError::BadCrc || read.error == uecp::FrameError::LengthMismatch;
    if (acknowledge_ && headerRead && read.frame.sequence != 0 &&
        addressedToUs(read.frame.address)) {
        const uecp::MessageElement ack = uecp::acknowledgementElement(
            {uecp::acknowledgementCodeFor(read.error), read.frame.sequence});
        result.frame =
            frameTo(read.frame.address, read.frame.sequence, uecp::message(std::span(&ack, 1)));
    }
}

void UecpDecoder::take(const uecp::ReadResult& read, double now, FeedResult& result) {
    const uecp::Frame& frame = read.frame;
    badInARow_ = 0;
    if (!addressedToUs(frame.address)) {
        result.events.push_back(
            {EventKind::Unknown, uecp::kStart, frameHeader(frame) + ": for another encoder"});
        return;
    }
    std::string description = frameHeader(frame) + ":";
    uecp::Bytes answer;
    AckCode code = AckCode::Ok;
    const std::optional<std::vector<uecp::MessageElement>> elements =
        uecp::parseMessage(frame.message);
    std::uint8_t firstCode = uecp::kStart;
    if (!elements) {
        // An element this encoder doesn't know, or one cut short: nothing tells where the
        // elements after it start, so the frame is left alone.
        code = AckCode::UnknownMessage;
        description += " unknown element";
        if (!frame.message.empty())
            description += " in message starting " + hexByte(frame.message.front());
    } else {
        if (elements->empty())
            description += " empty";
        else
            firstCode = elements->front().code;
        for (const uecp::MessageElement& element : *elements) {
            std::string part;
            const AckCode elementCode = apply(element, now, part, answer);
            description += " " + part;
            if (elementCode != AckCode::Ok) {
                description +=
                    " (refused, code " + std::to_string(static_cast<unsigned>(elementCode)) + ")";
                if (code == AckCode::Ok)
                    code = elementCode;
            }
            description += ";";
        }
        if (description.back() == ';')
            description.pop_back();
    }
    ++state_.commands;
    state_.lastComplete = now;
    result.events.push_back({EventKind::Completed, firstCode, std::move(description)});

    if (!acknowledge_)
        return;
    if (frame.sequence != 0) {
        const uecp::MessageElement ack =
            uecp::acknowledgementElement({static_cast<std::uint8_t>(code), frame.sequence});
        uecp::appendElement(ack, answer);
    }
    if (!answer.empty() && answer.size() <= uecp::kMaxMessage)
        result.frame = frameTo(frame.address, frame.sequence, answer);
}

AckCode UecpDecoder::apply(const uecp::MessageElement& element, double now,
                           std::string& description, uecp::Bytes& answer) {
    const uecp::Bytes& d = element.data;
    const std::optional<uecp::ElementLayout> layout = uecp::layoutOf(element.code);
    if (layout && layout->dataSetAndService) {
        if (element.dsn != uecp::kCurrentDataSet && element.dsn != kOnlyDataSet &&
            element.dsn != kAllDataSets) {
            description = hexByte(element.code) + " DSN " + std::to_string(element.dsn);
            return AckCode::InvalidDsn;
        }
        if (element.psn != uecp::kMainService) {
            description = hexByte(element.code) + " PSN " + std::to_string(element.psn);
            return AckCode::InvalidPsn;
        }
    }
    switch (static_cast<Element>(element.code)) {
        case Element::Pi: {
            state_.pi = static_cast<std::uint16_t>(d[0] << 8 | d[1]);
            char buffer[16];
            std::snprintf(buffer, sizeof buffer, "PI 0x%04X", state_.pi);
            description = buffer;
            return AckCode::Ok;
        }
        case Element::Ps:
            state_.staticPs = text(d, 0);
            description = "PS " + quoteText(*state_.staticPs);
            return AckCode::Ok;
        case Element::TaTp:
            state_.ta = bit(d[0], 0);
            state_.tp = bit(d[0], 1);
            description =
                std::string("TA ") + (state_.ta ? "1" : "0") + " TP " + (state_.tp ? "1" : "0");
            return AckCode::Ok;
        case Element::Di:
            state_.di = protocol::DecoderIdentification::fromBits(d[0]);
            description = "DI " + hexByte(d[0] & 0x0F);
            return AckCode::Ok;
        case Element::Ms:
            state_.ms = bit(d[0], 0);
            description = std::string("MS ") + (state_.ms ? "1" : "0");
            return AckCode::Ok;
        case Element::Pty:
            description = "PTY " + std::to_string(d[0]);
            if (d[0] > kMaxPty)
                return AckCode::ParameterOutOfRange;
            state_.pty = d[0];
            return AckCode::Ok;
        case Element::RadioText: {
            // MEL 0 clears the text; otherwise the configuration byte, then the characters.
            const std::string radioText = text(d, 1);
            description = "RT " + quoteText(radioText);
            if (radioText.size() > kMaxTextLength)
                return AckCode::ElementLength;
            state_.textTogglesAb = d.empty() || (d[0] & kToggleAb) != 0;
            state_.pendingText = radioText;
            state_.onAirText = radioText;
            ++state_.textGeneration;
            if (!state_.textTogglesAb)
                description += " (A/B kept)";
            return AckCode::Ok;
        }
        case Element::AfList: {
            // A start location, 00 00 for a new list, then the list as group 0A carries it:
            // 224 + n, n codes, 205 filling the last pair.
            description = "AF";
            if (d.size() < 3)
                return AckCode::ElementLength;
            if (d[0] != 0 || d[1] != 0)
                return AckCode::NotAcceptable;
            const std::uint8_t count = d[2];
            if (count < protocol::kAfCountBase || count > protocol::kLastAfCountCode)
                return AckCode::ParameterOutOfRange;
            const std::size_t n = count - protocol::kAfCountBase;
            std::vector<std::uint8_t> codes(d.begin() + 3, d.end());
            if (!codes.empty() && codes.size() == n + 1 && codes.back() == protocol::kAfFillerCode)
                codes.pop_back();
            if (codes.size() != n)
                return AckCode::FieldLength;
            for (const std::uint8_t af : codes) {
                description += " " + std::to_string(af);
                if (!protocol::isFrequencyCode(af))
                    return AckCode::ParameterOutOfRange;
            }
            state_.afList = std::move(codes);
            return AckCode::Ok;
        }
        case Element::RealTimeClock: {
            const std::optional<uecp::ClockTime> time = uecp::decodeRealTimeClock(d);
            description = "CLOCK";
            if (!time)
                return AckCode::ElementLength;
            char buffer[80];
            std::snprintf(buffer, sizeof buffer,
                          "CLOCK %04d-%02d-%02d %02d:%02d:%02d.%02d UTC offset=%+d", time->year,
                          time->month, time->day, time->hour, time->minute, time->second,
                          time->centisecond, time->offsetHalfHours);
            description = buffer;
            if (!uecp::clockTimeInRange(*time))
                return AckCode::ParameterOutOfRange;
            const std::int32_t mjd =
                protocol::modifiedJulianDay(time->year, time->month, time->day);
            // The dates a date word can name, which the 4A clock carries.
            if (mjd < protocol::kFirstWordMjd || mjd > protocol::kLastWordMjd)
                return AckCode::ParameterOutOfRange;
            ClockState& clock = state_.clock;
            clock.set = true;
            clock.dateWord = protocol::dateWord(mjd);
            clock.hour = static_cast<std::uint8_t>(time->hour);
            clock.minute = static_cast<std::uint8_t>(time->minute);
            clock.second = static_cast<std::uint8_t>(time->second);
            clock.offsetHalfHours = static_cast<std::int8_t>(time->offsetHalfHours);
            clock.setAt = now;
            ++clock.sets;
            return AckCode::Ok;
        }
        case Element::ClockTimeOn:
            description = "CT " + std::to_string(d[0]);
            if (d[0] > 1)
                return AckCode::ParameterOutOfRange;
            state_.clock.groupsOn = d[0] == 1;
            return AckCode::Ok;
        case Element::CommunicationMode:
            description = "COMMUNICATION MODE " + std::to_string(d[0]);
            if (d[0] > kLastCommunicationMode)
                return AckCode::ParameterOutOfRange;
            communicationMode_ = static_cast<uecp::CommunicationMode>(d[0]);
            return AckCode::Ok;
        case Element::Acknowledgement:
            description = "ACK " + std::to_string(d.empty() ? 0 : d[0]);
            return AckCode::Ok;
        case Element::Request: {
            AckCode code = AckCode::Ok;
            answerRequest(element, now, description, answer, code);
            return code;
        }
        case Element::OdaConfiguration: {
            // The one open data application this encoder carries: RT+ in group 11A.
            const std::optional<uecp::OdaConfiguration> oda = uecp::decodeOdaConfiguration(d);
            description = "ODA";
            if (!oda)
                return AckCode::ElementLength;
            char buffer[48];
            std::snprintf(buffer, sizeof buffer, "ODA %04X group code %u message %04X", oda->aid,
                          oda->groupTypeCode, oda->message);
            description = buffer;
            if (oda->aid != protocol::kRtPlusAid ||
                oda->groupTypeCode != protocol::group::typeCode(protocol::kRtPlusGroupType, false))
                return AckCode::NotAcceptable;
            rtPlusConfigured_ = true;
            return AckCode::Ok;
        }
        case Element::OdaData: {
            const std::optional<uecp::OdaGroupData> oda = uecp::decodeOdaGroupData(d);
            description = "ODA DATA";
            if (!oda)
                return AckCode::ElementLength;
            // An application's data counts only once its group is configured.
            if (oda->aid != protocol::kRtPlusAid || !rtPlusConfigured_)
                return AckCode::NotAcceptable;
            const protocol::RtPlusTags tags =
                protocol::rtPlusTags({oda->blockB, oda->blockC, oda->blockD});
            char buffer[96];
            std::snprintf(buffer, sizeof buffer, "RT+ toggle %d running %d tags %u/%u/%u %u/%u/%u",
                          tags.toggle ? 1 : 0, tags.running ? 1 : 0, tags.tags[0].contentType,
                          tags.tags[0].start, tags.tags[0].length, tags.tags[1].contentType,
                          tags.tags[1].start, tags.tags[1].length);
            description = buffer;
            state_.rtPlus = tags;
            ++state_.rtPlusGeneration;
            return AckCode::Ok;
        }
    }
    description = hexByte(element.code);
    return AckCode::UnknownMessage;
}

void UecpDecoder::answerRequest(const uecp::MessageElement& request, double now,
                                std::string& description, uecp::Bytes& answer,
                                AckCode& code) const {
    if (request.data.empty()) {
        description = "REQUEST";
        code = AckCode::ElementLength;
        return;
    }
    const std::uint8_t asked = request.data[0];
    description = "REQUEST " + hexByte(asked);
    std::optional<uecp::MessageElement> reply;
    switch (static_cast<Element>(asked)) {
        case Element::Pi:
            reply = uecp::piElement(state_.pi);
            break;
        case Element::Ps:
            reply = uecp::psElement(state_.staticPs.value_or(std::string()));
            break;
        case Element::TaTp:
            reply = uecp::taTpElement(state_.ta, state_.tp);
            break;
        case Element::Di:
            reply = uecp::diElement(state_.di);
            break;
        case Element::Ms:
            reply = uecp::msElement(state_.ms);
            break;
        case Element::Pty:
            reply = uecp::ptyElement(state_.pty);
            break;
        case Element::RadioText:
            reply = uecp::radioTextElement(state_.onAirText, false);
            break;
        case Element::AfList:
            reply = uecp::afListElement(state_.afList.value_or(std::vector<std::uint8_t>()));
            break;
        case Element::ClockTimeOn:
            reply = uecp::clockTimeOnElement(state_.clock.groupsOn);
            break;
        case Element::CommunicationMode:
            reply = uecp::communicationModeElement(communicationMode_);
            break;
        case Element::RealTimeClock:
            // The clock as it runs on since it was set; refused while it never was.
            if (state_.clock.set)
                reply = uecp::realTimeClockElement(runningClock(state_.clock, now));
            break;
        default:
            break;
    }
    if (!reply) {
        code = AckCode::NotAcceptable;
        return;
    }
    // Only when asked to answer at all: a one-way encoder never talks back.
    if (acknowledge_)
        uecp::appendElement(*reply, answer);
}

}  // namespace kem::emulator
