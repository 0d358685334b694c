// The encoder's side of UECP (EBU SPB 490, IEC 62106-10): takes the line one byte at a time,
// reads frames with the shared frame codec, and applies the message elements of the frames
// addressed to this encoder to the same EncoderState the byte protocol sets. Like
// CommandDecoder, no I/O and no clock of its own.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "command_decoder.h"
#include "uecp_frame.h"
#include "uecp_message.h"

namespace kem::emulator {

struct UecpAddress {
    std::uint16_t site = 0;    // 0-1023; 0 takes only frames to all sites
    std::uint8_t encoder = 0;  // 0-63; 0 takes only frames to all encoders
};

class UecpDecoder final : public LineDecoder {
public:
    // A frame whose last byte came more than this long ago is dropped, as a command is.
    static constexpr double kResyncSeconds = CommandDecoder::kResyncSeconds;
    // Bad frames logged one after another before the rest are only counted, so that a line
    // of noise can't fill the log; a good frame starts the count again.
    static constexpr unsigned kLoggedBadFrames = 20;

    // `acknowledge`: every numbered frame (SQC not 0) addressed to this encoder is answered
    // with element 0x18, and requests (0x17) are answered with the element asked for.
    UecpDecoder(UecpAddress address, bool acknowledge);

    FeedResult feed(std::uint8_t byte, double now) override;
    std::optional<DecoderEvent> expire(double now) override;
    [[nodiscard]] std::optional<double> resyncDeadline() const override;
    [[nodiscard]] const EncoderState& state() const override { return state_; }

private:
    void take(const uecp::ReadResult& read, double now, FeedResult& result);
    void takeBad(const uecp::ReadResult& read, FeedResult& result);
    [[nodiscard]] bool addressedToUs(std::uint16_t address) const;
    // Applies one element; the acknowledgement code (0: taken) and a description for the log.
    uecp::AckCode apply(const uecp::MessageElement& element, double now, std::string& description,
                        uecp::Bytes& answer);
    uecp::AckCode takeErtSegment(const uecp::OdaGroupData& oda, std::string& description);
    void answerRequest(const uecp::MessageElement& request, double now, std::string& description,
                       uecp::Bytes& answer, uecp::AckCode& code) const;
    // The answer frame to a frame sent to address `to`.
    [[nodiscard]] std::vector<std::uint8_t> frameTo(std::uint16_t to, std::uint8_t sequence,
                                                    const uecp::Bytes& message) const;

    UecpAddress address_;
    bool acknowledge_;
    // What a request for element 2C is answered with: the mode a client last set, at first
    // "replies on request" when the encoder answers at all.
    uecp::CommunicationMode communicationMode_;
    EncoderState state_;
    uecp::FrameReader reader_;
    bool inFrame_ = false;
    double lastByteAt_ = 0.0;
    unsigned badInARow_ = 0;
    // Element 0x40 named group 11A for RT+ (AID 4BD7): its ODA data (0x46) is taken from then on.
    bool rtPlusConfigured_ = false;
    // Element 0x40 named group 12A for eRT (AID 6552): its segments (0x46, one a group) gather
    // here from segment 0 and go on air with the segment that holds the 0x0D, or the 32nd.
    bool ertConfigured_ = false;
    std::string ertSegments_;
};

}  // namespace kem::emulator
