// The real encoder library behind the interface, with hooks before every write to the encoder
// and every save: for tests that make something happen at an exact moment of a handler's writes.
// It offers none of a newer library's extensions (protocolName, lastOpenFailure), as a library
// of version 172 would: the program's answer to their absence is tested through it too.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "encoder_library.h"

namespace kem::test {

class ForwardingLibrary final : public encoder::EncoderLibrary {
public:
    // Runs before each write to the encoder (RDSWrByte, VaroLine, VaroAF, VaroPI, RDSTime)
    // with the number of writes made before it in this process.
    std::function<void(int writesBefore)> beforeWrite = [](int) {};
    // Runs before each save (SaveStIniFile, SaveInIniFile).
    std::function<void()> beforeSave = [] {};

    std::int32_t verVerif() override { return library_->verVerif(); }
    std::uint8_t rdsIniFile() override { return library_->rdsIniFile(); }
    encoder::PortStatus openPortRds() override { return library_->openPortRds(); }
    void closePortRds() override { library_->closePortRds(); }
    std::int32_t rdsWrByte(std::uint8_t value) override {
        return hook(), library_->rdsWrByte(value);
    }
    std::string strOutRds(const std::string& text) override { return library_->strOutRds(text); }
    std::int32_t varoLine(const std::string& prepared) override {
        return hook(), library_->varoLine(prepared);
    }
    std::int32_t varoAf(std::uint8_t count, std::uint8_t af1, std::uint8_t af2,
                        std::uint8_t af3) override {
        return hook(), library_->varoAf(count, af1, af2, af3);
    }
    std::int32_t varoPi(std::uint16_t pi) override { return hook(), library_->varoPi(pi); }
    std::int32_t rdsTime(std::uint8_t hour, std::uint8_t minute, std::uint8_t offset) override {
        return hook(), library_->rdsTime(hour, minute, offset);
    }
    std::vector<std::string> allCom() override { return library_->allCom(); }
    std::string readStIniFile(std::int32_t key) override { return library_->readStIniFile(key); }
    std::int32_t readDigIniFile(std::int32_t key) override { return library_->readDigIniFile(key); }
    std::int32_t saveStIniFile(const std::string& text, std::int32_t key) override {
        return beforeSave(), library_->saveStIniFile(text, key);
    }
    std::int32_t saveInIniFile(std::int32_t value, std::int32_t key) override {
        return beforeSave(), library_->saveInIniFile(value, key);
    }

private:
    void hook() { beforeWrite(writes_++); }

    std::unique_ptr<encoder::EncoderLibrary> library_ = encoder::linkedRdsDll();
    int writes_ = 0;
};

}  // namespace kem::test
