// The encoder library with its saves kept in memory: reads see what was saved as if it were in
// the settings file, which is left untouched. kem-rds-ctl's write and show load the settings as
// the window does (the load stores defaults for an empty output text) without storing anything.
#pragma once

#include <map>

#include "encoder_library.h"

namespace kem::ctl {

class SettingsOverlay final : public encoder::EncoderLibrary {
public:
    explicit SettingsOverlay(encoder::EncoderLibrary& library) : library_(library) {}

    std::int32_t verVerif() override { return library_.verVerif(); }
    std::uint8_t rdsIniFile() override { return library_.rdsIniFile(); }
    encoder::PortStatus openPortRds() override { return library_.openPortRds(); }
    void closePortRds() override { library_.closePortRds(); }
    std::int32_t rdsWrByte(std::uint8_t value) override { return library_.rdsWrByte(value); }
    std::string strOutRds(const std::string& ansiText) override {
        return library_.strOutRds(ansiText);
    }
    std::int32_t varoLine(const std::string& prepared) override {
        return library_.varoLine(prepared);
    }
    std::int32_t varoAf(std::uint8_t count, std::uint8_t af1, std::uint8_t af2,
                        std::uint8_t af3) override {
        return library_.varoAf(count, af1, af2, af3);
    }
    std::int32_t varoPi(std::uint16_t pi) override { return library_.varoPi(pi); }
    std::int32_t rdsTime(std::uint8_t hour, std::uint8_t minute, std::uint8_t offset) override {
        return library_.rdsTime(hour, minute, offset);
    }
    std::vector<std::string> allCom() override { return library_.allCom(); }
    std::optional<std::string> protocolName() override { return library_.protocolName(); }
    bool offers(Extension extension) override { return library_.offers(extension); }
    std::optional<std::int32_t> varoPs(const std::string& prepared) override {
        return library_.varoPs(prepared);
    }
    std::optional<std::int32_t> varoRtPlus(const protocol::RtPlusTags& tags) override {
        return library_.varoRtPlus(tags);
    }
    std::optional<std::string> onAirText(const std::string& ansiText, OnAirField field) override {
        return library_.onAirText(ansiText, field);
    }

    std::string readStIniFile(std::int32_t key) override {
        const auto saved = strings_.find(key);
        return saved != strings_.end() ? saved->second : library_.readStIniFile(key);
    }
    std::int32_t readDigIniFile(std::int32_t key) override {
        const auto saved = numbers_.find(key);
        return saved != numbers_.end() ? saved->second : library_.readDigIniFile(key);
    }
    std::int32_t saveStIniFile(const std::string& ansiText, std::int32_t key) override {
        strings_[key] = ansiText;
        return encoder::kWriteDone;
    }
    std::int32_t saveInIniFile(std::int32_t value, std::int32_t key) override {
        numbers_[key] = value;
        return encoder::kWriteDone;
    }

private:
    encoder::EncoderLibrary& library_;
    std::map<std::int32_t, std::string> strings_;
    std::map<std::int32_t, std::int32_t> numbers_;
};

}  // namespace kem::ctl
