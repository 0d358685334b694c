#include <algorithm>
#include <cstring>

#include "encoder_library.h"
#include "loaded_function.h"
#include "rds_dll.h"

namespace kem::encoder {
namespace {

static_assert(PortStatus::NotOpened == PortStatus{RDS_PORT_NOT_OPENED} &&
              PortStatus::Programming == PortStatus{RDS_PORT_PROGRAMMING} &&
              PortStatus::Open == PortStatus{RDS_PORT_OPEN});

static_assert(kReadNoPort == RDS_ERR_NO_PORT && kReadNotAnswered == RDS_ERR_NOT_ACKNOWLEDGED &&
              kReadNotSupported == RDS_ERR_NOT_SUPPORTED && kWriteDone == RDS_OK);

// An empty text crosses as a null pointer.
const char* textArg(const std::string& text) {
    return text.empty() ? nullptr : text.c_str();
}
std::string copied(const char* text) {
    return text ? std::string(text) : std::string();
}

class LinkedRdsDll final : public EncoderLibrary {
public:
    std::int32_t verVerif() override { return VerVerif(); }
    std::uint8_t rdsIniFile() override { return RDSIniFile(); }
    PortStatus openPortRds() override { return PortStatus{OpenPortRDS()}; }
    void closePortRds() override { ClosePortRDS(); }
    std::int32_t rdsWrByte(std::uint8_t value) override { return RDSWrByte(value, 0); }
    std::string strOutRds(const std::string& ansiText) override {
        return copied(StrOutRDS(textArg(ansiText)));
    }
    std::int32_t varoLine(const std::string& prepared) override {
        return VaroLine(textArg(prepared));
    }
    std::int32_t varoAf(std::uint8_t count, std::uint8_t af1, std::uint8_t af2,
                        std::uint8_t af3) override {
        return VaroAF(count, af1, af2, af3);
    }
    std::int32_t varoPi(std::uint16_t pi) override { return VaroPI(pi); }
    std::int32_t rdsTime(std::uint8_t hour, std::uint8_t minute, std::uint8_t offset) override {
        return RDSTime(hour, minute, offset);
    }
    std::vector<std::string> allCom() override {
        std::vector<std::string> names;
        if (const RdsTextList* list = AllCom(); list && list->items) {
            for (std::int32_t i = 0; i < list->count; ++i)
                names.push_back(copied(list->items[i]));
        }
        return names;
    }
    std::string readStIniFile(std::int32_t key) override { return copied(ReadStIniFile(key)); }
    std::int32_t readDigIniFile(std::int32_t key) override { return ReadDigIniFile(key); }
    std::int32_t saveStIniFile(const std::string& ansiText, std::int32_t key) override {
        return SaveStIniFile(textArg(ansiText), key);
    }
    std::int32_t saveInIniFile(std::int32_t value, std::int32_t key) override {
        return SaveInIniFile(value, key);
    }
    std::optional<std::string> protocolName() override {
        // Looked up, not linked: a library older than 173 lacks it.
        using Function = const char* (*)();
        const auto function = reinterpret_cast<Function>(platform::loadedFunction("RDSProtocol"));
        if (!function)
            return std::nullopt;
        return copied(function());
    }
    std::optional<std::string> lastOpenFailure() override {
        // Looked up, not linked: a library older than 174 lacks it.
        using Function = const char* (*)();
        const auto function = reinterpret_cast<Function>(platform::loadedFunction("RDSLastError"));
        if (!function)
            return std::nullopt;
        return copied(function());
    }
    bool offers(Extension extension) override {
        return platform::loadedFunction(extension == Extension::VaroPs ? "VaroPS" : "VaroRTPlus") !=
               nullptr;
    }
    std::optional<std::int32_t> varoPs(const std::string& prepared) override {
        // Looked up, not linked: a library older than 175 lacks it.
        using Function = std::int32_t (*)(const char*);
        const auto function = reinterpret_cast<Function>(platform::loadedFunction("VaroPS"));
        if (!function)
            return std::nullopt;
        return function(textArg(prepared));
    }
    std::optional<std::int32_t> varoRtPlus(const protocol::RtPlusTags& value) override {
        // Looked up, not linked: a library older than 175 lacks it.
        using Function = std::int32_t (*)(std::uint8_t, std::uint8_t, std::uint8_t, std::uint8_t,
                                          std::uint8_t, std::uint8_t);
        const auto function = reinterpret_cast<Function>(platform::loadedFunction("VaroRTPlus"));
        if (!function)
            return std::nullopt;
        const auto& [first, second] = value.tags;
        return function(first.contentType, first.start, first.length, second.contentType,
                        second.start, second.length);
    }

    std::optional<std::string> onAirText(const std::string& ansiText, OnAirField field) override {
        // Looked up, not linked: a library older than 177 lacks it.
        using Function = const char* (*)(const char*, std::int32_t);
        const auto function = reinterpret_cast<Function>(platform::loadedFunction("RDSOnAirText"));
        if (!function)
            return std::nullopt;
        return copied(function(textArg(ansiText),
                               field == OnAirField::Ps ? RDS_ON_AIR_PS : RDS_ON_AIR_RADIOTEXT));
    }

    // The reads: looked up, not linked, as a library older than 176 lacks them.
    std::optional<bool> answersQuestions() override {
        using Function = std::uint8_t (*)();
        const auto function = reinterpret_cast<Function>(platform::loadedFunction("RDSAnswers"));
        if (!function)
            return std::nullopt;
        return function() != 0;
    }
    std::optional<ReadResult<EncoderConfiguration>> readConfiguration() override {
        using Function = std::int32_t (*)(RdsEncoderConfig*);
        const auto function = reinterpret_cast<Function>(platform::loadedFunction("RDSReadConfig"));
        if (!function)
            return std::nullopt;
        RdsEncoderConfig read{};
        ReadResult<EncoderConfiguration> got;
        got.result = function(&read);
        if (!got.done())
            return got;
        EncoderConfiguration& c = got.value;
        const auto has = [&read](RdsConfigField field) { return (read.fields & field) != 0; };
        const auto text = [](const char* buffer, std::size_t size) {
            return std::string(buffer, std::find(buffer, buffer + size, '\0'));
        };
        if (has(RDS_FIELD_PI))
            c.pi = read.pi;
        if (has(RDS_FIELD_PS))
            c.ps = text(read.ps, sizeof read.ps);
        if (has(RDS_FIELD_TP))
            c.tp = read.tp != 0;
        if (has(RDS_FIELD_TA))
            c.ta = read.ta != 0;
        if (has(RDS_FIELD_MS))
            c.ms = read.ms != 0;
        if (has(RDS_FIELD_PTY))
            c.pty = read.pty;
        if (has(RDS_FIELD_DI))
            c.di = read.di;
        if (has(RDS_FIELD_AF))
            c.af = std::vector<std::uint8_t>(
                read.af, read.af + std::min<std::size_t>(read.afCount, RDS_MAX_AF_CODES));
        if (has(RDS_FIELD_RADIOTEXT))
            c.radioText = text(read.radioText, sizeof read.radioText);
        if (has(RDS_FIELD_DYNAMIC_PS))
            c.dynamicPs = text(read.dynamicPs, sizeof read.dynamicPs);
        if (has(RDS_FIELD_CLOCK_TIME))
            c.clockTime = read.clockTime != 0;
        return got;
    }
    std::optional<ReadResult<EncoderClock>> readClock() override {
        using Function = std::int32_t (*)(RdsEncoderClock*);
        const auto function = reinterpret_cast<Function>(platform::loadedFunction("RDSReadClock"));
        if (!function)
            return std::nullopt;
        RdsEncoderClock read{};
        ReadResult<EncoderClock> got;
        got.result = function(&read);
        if (got.done())
            got.value = {read.year,
                         read.month,
                         read.day,
                         read.hour,
                         read.minute,
                         read.second,
                         read.offsetHalfHours,
                         read.zone == RDS_CLOCK_UTC};
        return got;
    }
    std::optional<ReadResult<std::string>> readVersion() override {
        return readText("RDSReadVersion");
    }
    std::optional<ReadResult<std::string>> readOnAirPs() override {
        return readText("RDSReadOnAirPS");
    }

private:
    static std::optional<ReadResult<std::string>> readText(const char* name) {
        using Function = const char* (*)(std::int32_t*);
        const auto function = reinterpret_cast<Function>(platform::loadedFunction(name));
        if (!function)
            return std::nullopt;
        ReadResult<std::string> got;
        got.value = copied(function(&got.result));
        return got;
    }
};

}  // namespace

std::unique_ptr<EncoderLibrary> linkedRdsDll() {
    return std::make_unique<LinkedRdsDll>();
}

}  // namespace kem::encoder
