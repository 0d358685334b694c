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
