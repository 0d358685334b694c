// One encoder connection, from OpenPortRDS to ClosePortRDS, in the protocol the settings
// choose: the library's own byte protocol, UECP or the ASCII command set. Each exported write
// becomes the protocol's bytes here; rds_dll/PROTOCOL.md describes all three.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "encoder_link.h"
#include "encoder_settings.h"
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
    // Whether radioTextPlus() sends anything: the byte protocol has no command for it, and
    // then no item is kept either.
    [[nodiscard]] virtual bool carriesRadioTextPlus() const { return true; }
};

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
