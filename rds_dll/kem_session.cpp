// The library's own byte protocol: each call's bytes go out as they stand, and each command a
// call sends whole is followed by the status query (rds_dll/PROTOCOL.md, "Timing").
#include <algorithm>
#include <array>
#include <chrono>
#include <vector>

#include "byte_protocol.h"
#include "encoder_session.h"

namespace kem::rds {
namespace {

using protocol::byte;
using protocol::Command;
using protocol::kMaxTextLength;

using Clock = std::chrono::steady_clock;

constexpr std::chrono::milliseconds kStatusTimeout{250};

class KemSession final : public EncoderSession {
public:
    explicit KemSession(std::unique_ptr<EncoderLink> link) : link_(std::move(link)) {}

    RdsPortStatus greet() override { return askStatus(); }

    // No question after a byte: a command sent byte by byte is whole only with its data bytes,
    // and a question among them would be read as one. The next whole command's question
    // covers it.
    WriteResult writeByte(std::uint8_t value) override { return send(std::span(&value, 1)); }

    WriteResult line(std::string_view text) override {
        const std::string_view cut = text.substr(0, kMaxTextLength);
        std::vector<std::uint8_t> bytes{byte(Command::Text), static_cast<std::uint8_t>(cut.size())};
        bytes.insert(bytes.end(), cut.begin(), cut.end());
        return sendWhole(bytes);
    }

    WriteResult alternativeFrequencies(std::uint8_t count, std::uint8_t af1, std::uint8_t af2,
                                       std::uint8_t af3) override {
        const std::array<std::uint8_t, 5> bytes{byte(Command::Af), count, af1, af2, af3};
        return sendWhole(bytes);
    }

    WriteResult programmeIdentification(std::uint16_t pi) override {
        const std::array<std::uint8_t, 3> bytes{byte(Command::Pi),
                                                static_cast<std::uint8_t>(pi >> 8),
                                                static_cast<std::uint8_t>(pi & 0xFF)};
        return sendWhole(bytes);
    }

    // The last three bytes of the clock command that RDSWrByte began with 52 and the date.
    WriteResult time(std::uint8_t hour, std::uint8_t minute, std::uint8_t offset) override {
        const std::array<std::uint8_t, 3> bytes{hour, minute, offset};
        return sendWhole(bytes);
    }

    // The byte protocol has no command for the station's name or RT+, and no question for the
    // reads (EncoderSession's NotSupported): nothing goes out.
    WriteResult programmeServiceName(std::string_view /*name*/) override {
        return WriteResult::Sent;
    }
    WriteResult radioTextPlus(const protocol::RtPlusTags& /*tags*/) override {
        return WriteResult::Sent;
    }
    [[nodiscard]] bool carriesRadioTextPlus() const override { return false; }

private:
    WriteResult send(std::span<const std::uint8_t> bytes) {
        if (!link_->write(bytes))
            return WriteResult::WriteFailed;
        passedToLine(bytes.size());
        return WriteResult::Sent;
    }

    // A serial line sends what it was given at its own pace: the moment the bytes written so
    // far will have left it.
    void passedToLine(std::size_t bytes) {
        lineFreeAt_ = std::max(Clock::now(), lineFreeAt_) + link_->timeOnLine(bytes);
    }

    // The status query, waiting kStatusTimeout at most for its one-byte answer once the bytes
    // before it and the answer have had their time on the line (at 1200 baud a whole
    // configuration takes most of a second); input left over from before (a late answer) is
    // dropped first.
    RdsPortStatus askStatus() {
        link_->discardInput();
        const auto query = byte(Command::StatusQuery);
        if (!link_->write(std::span(&query, 1)))
            return RDS_PORT_NOT_OPENED;
        passedToLine(1);
        const auto queued = std::max(
            std::chrono::duration_cast<std::chrono::milliseconds>(lineFreeAt_ - Clock::now()),
            std::chrono::milliseconds{0});
        const auto answer = link_->read(kStatusTimeout + queued + link_->timeOnLine(1));
        if (answer.empty())
            return RDS_PORT_NOT_OPENED;
        if (answer[0] == protocol::kAnswerRunning)
            return RDS_PORT_OPEN;
        if (answer[0] == protocol::kAnswerProgramming)
            return RDS_PORT_PROGRAMMING;
        return RDS_PORT_NOT_OPENED;
    }

    // A whole command, then the status query: a pseudo-terminal or a socket whose encoder is
    // gone may take writes for a while, so only an answer shows that the encoder is there to
    // take them. An encoder that doesn't answer that it runs breaks the link: what follows
    // would be lost as well.
    WriteResult sendWhole(std::span<const std::uint8_t> bytes) {
        if (const WriteResult sent = send(bytes); sent != WriteResult::Sent)
            return sent;
        if (askStatus() == RDS_PORT_OPEN)
            return WriteResult::Sent;
        link_->breakOff();
        return WriteResult::WriteFailed;
    }

    std::unique_ptr<EncoderLink> link_;
    Clock::time_point lineFreeAt_{};
};

}  // namespace

std::unique_ptr<EncoderSession> makeKemSession(std::unique_ptr<EncoderLink> link) {
    return std::make_unique<KemSession>(std::move(link));
}

bool answersQuestions(const EncoderSettings& settings) {
    switch (settings.protocol) {
        case WireProtocol::Uecp:
            return settings.acknowledge;
        case WireProtocol::Ascii:
            return true;
        case WireProtocol::Kem:
            break;
    }
    return false;
}

std::unique_ptr<EncoderSession> makeSession(std::unique_ptr<EncoderLink> link,
                                            const EncoderSettings& settings) {
    switch (settings.protocol) {
        case WireProtocol::Uecp:
            return makeUecpSession(std::move(link), settings);
        case WireProtocol::Ascii:
            return makeAsciiSession(std::move(link));
        case WireProtocol::Kem:
            break;
    }
    return makeKemSession(std::move(link));
}

}  // namespace kem::rds
