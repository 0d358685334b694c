// UECP (EBU SPB 490, IEC 62106-10): each call becomes one frame of message elements for data
// set 0 and programme service 0. The byte-wise calls of the library's own protocol (command
// byte, then data bytes) are paired here, so that a pair becomes its element.
#include <array>
#include <chrono>
#include <optional>
#include <utility>
#include <vector>

#include "byte_pairs.h"
#include "byte_protocol.h"
#include "date_word.h"
#include "encoder_session.h"
#include "rds.h"
#include "rt_plus.h"
#include "uecp_frame.h"
#include "uecp_message.h"

namespace kem::rds {
namespace {

using protocol::Command;
using uecp::Element;
using uecp::MessageElement;

constexpr std::chrono::milliseconds kGreetingTimeout{250};
constexpr std::chrono::milliseconds kAcknowledgementTimeout{500};
// A read of several elements asks one element a frame, each waiting for its answer at most
// kAcknowledgementTimeout and all of them together at most this long.
constexpr std::chrono::milliseconds kReadTimeout{2000};

// What a request for one element gave.
enum class Asked : std::uint8_t { Answered, Refused, NoAnswer, WriteFailed };

enum class Answer : std::uint8_t { None, Positive, Negative };

class UecpSession final : public EncoderSession {
public:
    UecpSession(std::unique_ptr<EncoderLink> link, const EncoderSettings& settings)
        : link_(std::move(link)),
          address_(uecp::address(settings.site, settings.encoder)),
          acknowledge_(settings.acknowledge) {}

    // With acknowledgements the encoder must answer a request for its communication mode
    // (with that element, or an acknowledgement) before the connection counts as open.
    RdsPortStatus greet() override {
        if (!acknowledge_)
            return RDS_PORT_OPEN;
        const MessageElement request = uecp::requestElement(uecp::Element::CommunicationMode);
        if (!sendFrame(std::span(&request, 1)))
            return RDS_PORT_NOT_OPENED;
        return awaitAnswer(kGreetingTimeout, true) == Answer::Positive ? RDS_PORT_OPEN
                                                                       : RDS_PORT_NOT_OPENED;
    }

    WriteResult writeByte(std::uint8_t value) override {
        if (const auto pair = pairs_.take(value))
            return applyPair(pair->command, pair->data);
        // 60 (on air), the date bytes and bytes that are no command send nothing by themselves.
        return WriteResult::Sent;
    }

    // The text as RadioText, the encoder toggling its A/B flag so that receivers clear the old
    // one, and its first eight characters as the (static) PS unless the station's name went out
    // before it.
    WriteResult line(std::string_view text) override {
        if (nameSent_)
            return sendOne(uecp::radioTextElement(text, true));
        const std::array elements{uecp::radioTextElement(text, true), uecp::psElement(text)};
        return send(elements);
    }

    WriteResult programmeServiceName(std::string_view name) override {
        const WriteResult sent = sendOne(uecp::psElement(name));
        nameSent_ = nameSent_ || sent == WriteResult::Sent;
        return sent;
    }

    // The tags as ODA data for AID 4BD7, after the announcement that names 11A as the group
    // that carries them, once a connection: an encoder keeps the announcement, and one that was
    // restarted since the last connection gets it again with the next item.
    WriteResult radioTextPlus(const protocol::RtPlusTags& tags) override {
        const protocol::RtPlusBits bits = protocol::rtPlusBits(tags);
        const MessageElement data = uecp::odaGroupDataElement(
            {protocol::kRtPlusAid, bits.blockB, bits.blockC, bits.blockD});
        if (rtPlusAnnounced_)
            return sendOne(data);
        const std::array elements{uecp::odaConfigurationElement(
                                      {protocol::group::typeCode(protocol::kRtPlusGroupType, false),
                                       protocol::kRtPlusAid, protocol::kRtPlusTemplate}),
                                  data};
        const WriteResult sent = send(elements);
        rtPlusAnnounced_ = sent == WriteResult::Sent;
        return sent;
    }

    WriteResult alternativeFrequencies(std::uint8_t count, std::uint8_t af1, std::uint8_t af2,
                                       std::uint8_t af3) override {
        const std::array<std::uint8_t, protocol::kAfSlots> given{af1, af2, af3};
        std::vector<std::uint8_t> codes;
        for (std::size_t i = 0; i < std::min<std::size_t>(count, protocol::kAfSlots); ++i)
            if (protocol::isFrequencyCode(given[i]))
                codes.push_back(given[i]);
        const MessageElement element = uecp::afListElement(codes);
        return send(std::span(&element, 1));
    }

    WriteResult programmeIdentification(std::uint16_t pi) override {
        const MessageElement element = uecp::piElement(pi);
        return send(std::span(&element, 1));
    }

    // The real-time clock in UTC from the date word of the clock command, then clock-time on.
    WriteResult time(std::uint8_t hour, std::uint8_t minute, std::uint8_t offset) override {
        const std::optional<std::uint16_t> dateWord = pairs_.takeDateWord();
        if (!dateWord)
            return WriteResult::NoClockDate;
        const protocol::CalendarDate date =
            protocol::calendarDateOfMjd(protocol::mjdFromDateWord(*dateWord));
        uecp::ClockTime clock;
        clock.year = date.year;
        clock.month = date.month;
        clock.day = date.day;
        clock.hour = hour;
        clock.minute = minute;
        clock.offsetHalfHours = static_cast<std::int8_t>(offset);
        const std::array elements{uecp::realTimeClockElement(clock),
                                  uecp::clockTimeOnElement(true)};
        return send(elements);
    }

    // Each element asked in a frame of its own; an element the encoder refuses (a negative
    // acknowledgement) is left out, and the first left unanswered ends the read.
    WriteResult readConfiguration(EncoderConfiguration& configuration) override {
        if (!acknowledge_)
            return WriteResult::NotSupported;
        constexpr std::array asked{Element::Pi,     Element::Ps,        Element::TaTp,
                                   Element::Ms,     Element::Pty,       Element::Di,
                                   Element::AfList, Element::RadioText, Element::ClockTimeOn};
        const auto deadline = std::chrono::steady_clock::now() + kReadTimeout;
        for (const Element element : asked) {
            MessageElement reply;
            switch (request(element, deadline, reply)) {
                case Asked::Answered:
                    take(reply, configuration);
                    break;
                case Asked::Refused:
                    break;
                case Asked::NoAnswer:
                    return configuration.fields != 0 ? WriteResult::Sent
                                                     : WriteResult::NotAcknowledged;
                case Asked::WriteFailed:
                    return WriteResult::WriteFailed;
            }
        }
        return configuration.fields != 0 ? WriteResult::Sent : WriteResult::NotAcknowledged;
    }

    // The real-time clock (element 0D): UTC and the local offset.
    WriteResult readClock(EncoderClock& clock) override {
        if (!acknowledge_)
            return WriteResult::NotSupported;
        MessageElement reply;
        if (const WriteResult asked = askOne(Element::RealTimeClock, reply);
            asked != WriteResult::Sent)
            return asked;
        const std::optional<uecp::ClockTime> time = uecp::decodeRealTimeClock(reply.data);
        if (!time || !uecp::clockTimeInRange(*time))
            return WriteResult::NotAcknowledged;
        clock = {time->year,   time->month,           time->day, time->hour, time->minute,
                 time->second, time->offsetHalfHours, true};
        return WriteResult::Sent;
    }

    // UECP has no element for the PS a dynamic PS shows at the moment. Over UECP this library
    // steps no PS (the text sets the static PS, element 02), so the PS on air is element 02.
    // UECP has no element for the firmware's version either: readVersion stays NotSupported.
    WriteResult readOnAirPs(std::string& ps) override {
        if (!acknowledge_)
            return WriteResult::NotSupported;
        MessageElement reply;
        if (const WriteResult asked = askOne(Element::Ps, reply); asked != WriteResult::Sent)
            return asked;
        const std::optional<std::string> held = uecp::decodePs(reply.data);
        if (!held)
            return WriteResult::NotAcknowledged;
        ps = *held;
        return WriteResult::Sent;
    }

private:
    // One element asked on its own: Sent with `reply` when the encoder answered it, NotAcknowledged
    // when it refused or didn't answer in time.
    WriteResult askOne(Element asked, MessageElement& reply) {
        switch (request(asked, std::chrono::steady_clock::now() + kAcknowledgementTimeout, reply)) {
            case Asked::Answered:
                return WriteResult::Sent;
            case Asked::WriteFailed:
                return WriteResult::WriteFailed;
            case Asked::Refused:
            case Asked::NoAnswer:
                break;
        }
        return WriteResult::NotAcknowledged;
    }

    // Sends a request (element 17) for `asked` and waits for the element that answers it, or a
    // negative acknowledgement, until kAcknowledgementTimeout or `deadline`, whichever is first.
    Asked request(Element asked, std::chrono::steady_clock::time_point deadline,
                  MessageElement& reply) {
        const MessageElement element = uecp::requestElement(asked);
        if (!sendFrame(std::span(&element, 1)))
            return Asked::WriteFailed;
        const auto until =
            std::min(deadline, std::chrono::steady_clock::now() + kAcknowledgementTimeout);
        const auto answered = firstFromOurEncoder(until, [&](const uecp::Frame& frame) {
            std::optional<Asked> found;
            const auto elements = uecp::parseMessage(frame.message);
            if (!elements)
                return found;
            for (const MessageElement& answer : *elements) {
                if (answer.code == uecp::code(asked)) {
                    reply = answer;
                    return found = Asked::Answered;
                }
                const auto ack = uecp::decodeAcknowledgement(answer);
                if (ack && !ack->positive() && ack->sequence == sequence_)
                    return found = Asked::Refused;
                // A positive acknowledgement may come before the answer: waited on.
            }
            return found;
        });
        return answered.value_or(Asked::NoAnswer);
    }

    // An answered element into the configuration read back; a value out of its range leaves its
    // field out.
    static void take(const MessageElement& reply, EncoderConfiguration& configuration) {
        const uecp::Bytes& d = reply.data;
        const auto into = [&configuration](const auto& value, auto& field, RdsConfigField bit) {
            if (!value)
                return;
            field = *value;
            configuration.answered(bit);
        };
        switch (static_cast<Element>(reply.code)) {
            case Element::Pi:
                into(uecp::decodePi(d), configuration.pi, RDS_FIELD_PI);
                break;
            case Element::Ps:
                into(uecp::decodePs(d), configuration.ps, RDS_FIELD_PS);
                break;
            case Element::TaTp:
                if (const auto flags = uecp::decodeTaTp(d)) {
                    configuration.ta = flags->ta;
                    configuration.tp = flags->tp;
                    configuration.answered(RDS_FIELD_TA);
                    configuration.answered(RDS_FIELD_TP);
                }
                break;
            case Element::Ms:
                into(uecp::decodeMs(d), configuration.ms, RDS_FIELD_MS);
                break;
            case Element::Pty:
                into(uecp::decodePty(d), configuration.pty, RDS_FIELD_PTY);
                break;
            case Element::Di:
                into(uecp::decodeDi(d), configuration.di, RDS_FIELD_DI);
                break;
            case Element::AfList:
                into(uecp::decodeAfList(d), configuration.af, RDS_FIELD_AF);
                break;
            case Element::RadioText:
                into(uecp::decodeRadioText(d), configuration.radioText, RDS_FIELD_RADIOTEXT);
                break;
            case Element::ClockTimeOn:
                into(uecp::decodeClockTimeOn(d), configuration.clockTime, RDS_FIELD_CLOCK_TIME);
                break;
            default:
                break;
        }
    }

    WriteResult applyPair(Command command, std::uint8_t data) {
        const bool on = data != 0;
        switch (command) {
            case Command::Tp:
                tp_ = on;
                return sendOne(uecp::taTpElement(ta_, tp_));
            case Command::Ta:
                ta_ = on;
                return sendOne(uecp::taTpElement(ta_, tp_));
            case Command::Ms:
                return sendOne(uecp::msElement(on));
            case Command::Pty:
                return sendOne(uecp::ptyElement(data));
            case Command::DiDynamicPty:
                di_.dynamicPty = on;
                return sendOne(uecp::diElement(di_));
            case Command::DiCompressed:
                di_.compressed = on;
                return sendOne(uecp::diElement(di_));
            case Command::DiArtificialHead:
                di_.artificialHead = on;
                return sendOne(uecp::diElement(di_));
            case Command::DiStereo:
                di_.stereo = on;
                return sendOne(uecp::diElement(di_));
            default:
                // 58 and 59 step the dynamic PS, which UECP has no element for.
                return WriteResult::Sent;
        }
    }

    WriteResult sendOne(const MessageElement& element) { return send(std::span(&element, 1)); }

    WriteResult send(std::span<const MessageElement> elements) {
        if (!sendFrame(elements))
            return WriteResult::WriteFailed;
        if (!acknowledge_)
            return WriteResult::Sent;
        return awaitAnswer(kAcknowledgementTimeout, false) == Answer::Positive
                   ? WriteResult::Sent
                   : WriteResult::NotAcknowledged;
    }

    bool sendFrame(std::span<const MessageElement> elements) {
        if (acknowledge_) {
            // Numbered 1-255 and round again; an answer left over from an earlier frame (one
            // that came too late) is dropped first.
            sequence_ = static_cast<std::uint8_t>(sequence_ % 255 + 1);
            link_->discardInput();
            reader_.reset();
        }
        const uecp::Frame frame{address_, acknowledge_ ? sequence_ : std::uint8_t{0},
                                uecp::message(elements)};
        return link_->write(uecp::encodeFrame(frame));
    }

    // Waits for the encoder's answer to the frame just sent: an acknowledgement (a negative one
    // names the frame's SQC), or, when `modeCounts`, the communication mode element.
    Answer awaitAnswer(std::chrono::milliseconds timeout, bool modeCounts) {
        const auto answer =
            firstFromOurEncoder(std::chrono::steady_clock::now() + timeout,
                                [&](const uecp::Frame& frame) -> std::optional<Answer> {
                                    const Answer found = answerIn(frame, modeCounts);
                                    if (found == Answer::None)
                                        return std::nullopt;
                                    return found;
                                });
        return answer.value_or(Answer::None);
    }

    // Reads whole frames from the encoder addressed, answering the frame just sent, until `until`
    // or a broken link, and passes each to `look` until it finds something: what it found, or
    // nothing.
    template <typename Look>
    auto firstFromOurEncoder(std::chrono::steady_clock::time_point until, Look look)
        -> decltype(look(std::declval<const uecp::Frame&>())) {
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                until - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return std::nullopt;
            const auto bytes = link_->read(left);
            if (bytes.empty()) {
                if (link_->broken())
                    return std::nullopt;
                continue;
            }
            for (const std::uint8_t byte : bytes) {
                const auto result = reader_.push(byte);
                if (!result || !result->ok() || !fromOurEncoder(result->frame))
                    continue;
                if (auto found = look(result->frame))
                    return found;
            }
        }
    }

    // An answer counts only when it is to the frame just sent (its SQC) and from the encoder
    // addressed: another encoder on a shared line or port, or anyone who can send to it, must
    // not make a write count as taken.
    [[nodiscard]] bool fromOurEncoder(const uecp::Frame& frame) const {
        const std::uint16_t site = uecp::siteOf(address_);
        const std::uint8_t encoder = uecp::encoderOf(address_);
        return frame.sequence == sequence_ && (site == 0 || uecp::siteOf(frame.address) == site) &&
               (encoder == 0 || uecp::encoderOf(frame.address) == encoder);
    }

    // `frame` is from the encoder addressed, answering the frame just sent.
    Answer answerIn(const uecp::Frame& frame, bool modeCounts) const {
        const auto elements = uecp::parseMessage(frame.message);
        if (!elements)
            return Answer::None;
        for (const MessageElement& element : *elements) {
            if (modeCounts && element.code == uecp::code(uecp::Element::CommunicationMode))
                return Answer::Positive;
            const auto ack = uecp::decodeAcknowledgement(element);
            if (!ack)
                continue;
            if (ack->positive())
                return Answer::Positive;
            if (ack->sequence == sequence_)
                return Answer::Negative;
        }
        return Answer::None;
    }

    std::unique_ptr<EncoderLink> link_;
    std::uint16_t address_;
    bool acknowledge_;
    std::uint8_t sequence_ = 0;
    uecp::FrameReader reader_;

    // The latest values in this connection of the flags that share an element.
    bool ta_ = false;
    bool tp_ = false;
    protocol::DecoderIdentification di_;
    bool nameSent_ = false;         // the PS went out in this connection
    bool rtPlusAnnounced_ = false;  // the ODA configuration for RT+ went out in this connection

    BytePairs pairs_;
};

}  // namespace

std::unique_ptr<EncoderSession> makeUecpSession(std::unique_ptr<EncoderLink> link,
                                                const EncoderSettings& settings) {
    return std::make_unique<UecpSession>(std::move(link), settings);
}

}  // namespace kem::rds
