// One encoder connection, from OpenPortRDS to ClosePortRDS, in the protocol the settings
// choose: the library's own byte protocol, UECP or the ASCII command set. Each exported write
// becomes the protocol's bytes here; rds_dll/PROTOCOL.md describes all three.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "encoder_link.h"
#include "encoder_settings.h"
#include "rds.h"
#include "rds_dll.h"
#include "rt_plus.h"

namespace kem::rds {

// The results of the library's writes (RDSWrByte, VaroLine, VaroAF, VaroPI, RDSTime): the C
// header's names.
enum class WriteResult : std::int32_t {
    Sent = RDS_OK,
    NoPort = RDS_ERR_NO_PORT,
    WriteFailed = RDS_ERR_WRITE,  // the link is broken until closed
    NotAcknowledged = RDS_ERR_NOT_ACKNOWLEDGED,
    NoClockDate = RDS_ERR_NO_CLOCK_DATE,
    BadValue = RDS_ERR_BAD_VALUE,
    NotSupported = RDS_ERR_NOT_SUPPORTED,  // the reads: the protocol has no question for it
};

// What the encoder answered to the reads of its configuration: `fields` (RDS_FIELD_* bits) says
// which members hold an answer. Texts as the encoder holds them, in the RDS character set.
struct EncoderConfiguration {
    std::uint32_t fields = 0;
    std::uint16_t pi = 0;
    bool tp = false;
    bool ta = false;
    bool ms = false;
    std::uint8_t pty = 0;
    protocol::DecoderIdentification di;
    bool clockTime = false;
    std::vector<std::uint8_t> af;  // AF codes
    std::string ps;
    std::string radioText;
    std::string dynamicPs;

    void answered(RdsConfigField field) { fields |= static_cast<std::uint32_t>(field); }
};

// The encoder's clock as it holds it: UTC (UECP) or local time (ASCII), and the offset.
struct EncoderClock {
    int year = 2000;
    int month = 1;
    int day = 1;
    int hour = 0;
    int minute = 0;
    int second = 0;
    int offsetHalfHours = 0;
    bool utc = true;
};

class EncoderSession {
public:
    virtual ~EncoderSession() = default;

    // The result of OpenPortRDS once the link is open.
    virtual RdsPortStatus greet() = 0;
    virtual WriteResult writeByte(std::uint8_t value) = 0;
    // The output text as StrOutRDS prepared it, at most 64 bytes.
    virtual WriteResult line(std::string_view text) = 0;
    virtual WriteResult alternativeFrequencies(std::uint8_t count, std::uint8_t af1,
                                               std::uint8_t af2, std::uint8_t af3) = 0;
    virtual WriteResult programmeIdentification(std::uint16_t pi) = 0;
    virtual WriteResult time(std::uint8_t hour, std::uint8_t minute, std::uint8_t offset) = 0;
    // The station's name, as StrOutRDS prepared it, at most 8 bytes and not empty; before
    // line() in the same connection.
    virtual WriteResult programmeServiceName(std::string_view name) = 0;
    // RT+ tags for the text line() sent last, checked against it; the toggle already chosen.
    virtual WriteResult radioTextPlus(const protocol::RtPlusTags& tags) = 0;
    // Texts in UTF-8 beside the Latin ones (protocol/utf8_texts.h), prepared by utf8ForAir:
    // the station's name as a Long PS, and the output text as eRT. Sent, with nothing sent,
    // where the protocol has no command for them (the byte protocol).
    virtual WriteResult longPs(std::string_view /*utf8*/) { return WriteResult::Sent; }
    virtual WriteResult enhancedRadioText(std::string_view /*utf8*/) { return WriteResult::Sent; }
    // Whether radioTextPlus() sends anything: the byte protocol has no command for it, and
    // then no item is kept either.
    [[nodiscard]] virtual bool carriesRadioTextPlus() const { return true; }

    // The reads: what the encoder holds, asked question by question, each waiting 500 ms at
    // most and the call ending at the first question left unanswered. NotSupported, with
    // nothing sent, where the protocol has no question for it.
    virtual WriteResult readConfiguration(EncoderConfiguration& /*configuration*/) {
        return WriteResult::NotSupported;
    }
    virtual WriteResult readClock(EncoderClock& /*clock*/) { return WriteResult::NotSupported; }
    // The firmware's name for its version, as the encoder sends it.
    virtual WriteResult readVersion(std::string& /*version*/) { return WriteResult::NotSupported; }
    // The 8 characters the encoder sends as its PS now.
    virtual WriteResult readOnAirPs(std::string& /*ps*/) { return WriteResult::NotSupported; }
};

// Whether the protocol `settings` choose answers the reads: UECP with acknowledgements, ASCII.
[[nodiscard]] bool answersQuestions(const EncoderSettings& settings);

// The library's byte protocol; UECP with the settings' address and acknowledgements; the ASCII
// command set.
[[nodiscard]] std::unique_ptr<EncoderSession> makeKemSession(std::unique_ptr<EncoderLink> link);
[[nodiscard]] std::unique_ptr<EncoderSession> makeUecpSession(std::unique_ptr<EncoderLink> link,
                                                              const EncoderSettings& settings);
[[nodiscard]] std::unique_ptr<EncoderSession> makeAsciiSession(std::unique_ptr<EncoderLink> link);
// The one of the three that `settings` choose.
[[nodiscard]] std::unique_ptr<EncoderSession> makeSession(std::unique_ptr<EncoderLink> link,
                                                          const EncoderSettings& settings);

}  // namespace kem::rds
