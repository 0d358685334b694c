// The encoder library as the window sees it: one call per exported function of
// RDS_DLL, texts copied at once into std::string (ANSI bytes), so that the window
// never holds a pointer into the library. The window is given the linked library;
// tests give it a recording stand-in where the exact call sequence matters.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "rt_plus.h"

namespace kem::encoder {

// The oldest library version (VerVerif) the program works with.
inline constexpr std::int32_t kMinimumLibraryVersion = 172;

// What OpenPortRDS answers (RDS_PORT_NOT_OPENED, RDS_PORT_PROGRAMMING, RDS_PORT_OPEN).
enum class PortStatus : std::uint8_t { NotOpened = 0, Programming = 1, Open = 2 };

// The writes (RDSWrByte, VaroLine, VaroAF, VaroPI, RDSTime, SaveStIniFile, SaveInIniFile)
// return 0 when done and a negative value when the bytes or the settings file could not be
// written.
inline constexpr std::int32_t kWriteDone = 0;
[[nodiscard]] constexpr bool writeFailed(std::int32_t result) {
    return result < 0;
}

// The reads' results besides kWriteDone: the port is not open, the encoder did not answer,
// the protocol has no question for it (RDS_ERR_NO_PORT, RDS_ERR_NOT_ACKNOWLEDGED,
// RDS_ERR_NOT_SUPPORTED).
inline constexpr std::int32_t kReadNoPort = -1;
inline constexpr std::int32_t kReadNotAnswered = -3;
inline constexpr std::int32_t kReadNotSupported = -6;

// What the encoder holds, read back (RDSReadConfig): a field the encoder did not answer is
// empty. Texts as ANSI bytes.
struct EncoderConfiguration {
    std::optional<std::uint16_t> pi;
    std::optional<std::string> ps;  // 8 characters
    std::optional<bool> tp;
    std::optional<bool> ta;
    std::optional<bool> ms;
    std::optional<std::uint8_t> pty;
    std::optional<std::uint8_t> di;  // bit 0 stereo, 1 artificial head, 2 compressed, 3 dynamic PTY
    std::optional<std::vector<std::uint8_t>> af;  // AF codes
    std::optional<std::string> radioText;
    std::optional<std::string> dynamicPs;  // the text the PS steps through (ASCII)
    std::optional<bool> clockTime;         // the clock-time groups on
};

// The encoder's clock as it keeps it (RDSReadClock).
struct EncoderClock {
    int year = 0;
    int month = 0;
    int day = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
    int offsetHalfHours = 0;
    bool utc = true;  // false: the date and time are local
};

// A read's result (kWriteDone, or one of the kRead* above) and, when done, what was read.
template <typename Value>
struct ReadResult {
    std::int32_t result = kReadNotSupported;
    Value value{};

    [[nodiscard]] bool done() const { return result == kWriteDone; }
};

// The results of a run of writes: whether every one of them succeeded.
class WriteResults {
public:
    void operator+=(std::int32_t result) { failed_ = failed_ || writeFailed(result); }
    [[nodiscard]] bool allSucceeded() const { return !failed_; }

private:
    bool failed_ = false;
};

class EncoderLibrary {
public:
    virtual ~EncoderLibrary() = default;

    virtual std::int32_t verVerif() = 0;
    virtual std::uint8_t rdsIniFile() = 0;
    virtual PortStatus openPortRds() = 0;
    virtual void closePortRds() = 0;
    virtual std::int32_t rdsWrByte(std::uint8_t value) = 0;  // the reserved argument is always 0
    virtual std::string strOutRds(const std::string& ansiText) = 0;
    virtual std::int32_t varoLine(const std::string& prepared) = 0;
    virtual std::int32_t varoAf(std::uint8_t count, std::uint8_t af1, std::uint8_t af2,
                                std::uint8_t af3) = 0;
    virtual std::int32_t varoPi(std::uint16_t pi) = 0;
    virtual std::int32_t rdsTime(std::uint8_t hour, std::uint8_t minute, std::uint8_t offset) = 0;
    virtual std::vector<std::string> allCom() = 0;
    virtual std::string readStIniFile(std::int32_t key) = 0;
    virtual std::int32_t readDigIniFile(std::int32_t key) = 0;
    virtual std::int32_t saveStIniFile(const std::string& ansiText, std::int32_t key) = 0;
    virtual std::int32_t saveInIniFile(std::int32_t value, std::int32_t key) = 0;

    // Extensions of newer libraries: nothing when the library lacks the function.

    // Whether the library has VaroPS and VaroRTPlus, so that the texts they take are prepared
    // (StrOutRDS) only for a library that will send them.
    enum class Extension : std::uint8_t { VaroPs, VaroRtPlus };
    [[nodiscard]] virtual bool offers(Extension /*extension*/) { return false; }

    // RDSProtocol: the encoder protocol the settings choose ("KEM", "UECP", "ASCII").
    virtual std::optional<std::string> protocolName() { return std::nullopt; }
    // RDSLastError: why the last openPortRds() found no running encoder, in a few English
    // words (ANSI bytes); empty after one that did.
    virtual std::optional<std::string> lastOpenFailure() { return std::nullopt; }
    // VaroPS: sends the station's name (StrOutRDS's bytes) before the text of the same
    // connection.
    virtual std::optional<std::int32_t> varoPs(const std::string& /*prepared*/) {
        return std::nullopt;
    }
    // VaroRTPlus: sends RT+ tags for the text just sent.
    virtual std::optional<std::int32_t> varoRtPlus(const protocol::RtPlusTags& /*tags*/) {
        return std::nullopt;
    }

    // RDSOnAirText (since 177): what `ansiText` goes on air as in a field, under the
    // transliteration the settings choose for it, in the RDS basic character set.
    enum class OnAirField : std::uint8_t { RadioText, Ps };
    virtual std::optional<std::string> onAirText(const std::string& /*ansiText*/,
                                                 OnAirField /*field*/) {
        return std::nullopt;
    }

    // The reads (since 176). RDSAnswers: whether the protocol the settings choose answers
    // questions (UECP with acknowledgements, ASCII); no port needed.
    virtual std::optional<bool> answersQuestions() { return std::nullopt; }
    // RDSReadConfig, RDSReadClock, RDSReadVersion, RDSReadOnAirPS over the open port.
    virtual std::optional<ReadResult<EncoderConfiguration>> readConfiguration() {
        return std::nullopt;
    }
    virtual std::optional<ReadResult<EncoderClock>> readClock() { return std::nullopt; }
    virtual std::optional<ReadResult<std::string>> readVersion() { return std::nullopt; }
    virtual std::optional<ReadResult<std::string>> readOnAirPs() { return std::nullopt; }
};

// RDS_DLL itself, linked at load time.
[[nodiscard]] std::unique_ptr<EncoderLibrary> linkedRdsDll();

// Holds an encoder connection: the port opened on construction is closed on every
// way out of the scope, an exception included, whatever the open returned.
class PortSession {
public:
    explicit PortSession(EncoderLibrary& library)
        : library_(library), status_(library.openPortRds()) {}
    ~PortSession() { library_.closePortRds(); }
    PortSession(const PortSession&) = delete;
    PortSession& operator=(const PortSession&) = delete;

    [[nodiscard]] PortStatus status() const { return status_; }

private:
    EncoderLibrary& library_;
    PortStatus status_;
};

}  // namespace kem::encoder
