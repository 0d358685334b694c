// A stand-in for the encoder library that records every call in order, for tests that
// check the exact call sequence of a handler. Settings live in two maps.
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "encoder_library.h"

namespace kem::test {

// A test sets the public fields to choose what the calls return, runs the code under test, then
// compares the recorded calls with the ones it expects. Each method adds exactly one entry: the
// call's name followed by its arguments, with numbers in decimal except the PI code, and texts in
// quotes. Changing that format breaks the tests that compare entries literally.
class RecordingLibrary final : public encoder::EncoderLibrary {
public:
    std::int32_t version = 172;
    std::uint8_t iniFile = 1;
    kem::encoder::PortStatus openResult = kem::encoder::PortStatus::Open;
    std::vector<std::string> ports;
    std::map<std::int32_t, std::string> strings;
    // Settings by key. A test can fill the maps beforehand or look in them afterwards for what was
    // saved.
    std::map<std::int32_t, std::int32_t> numbers;
    // What every write to the encoder and every save returns.
    std::int32_t writeResult = 0;
    // Also decides whether a save is stored: a value that writeFailed() takes for a failure leaves
    // the maps as they were.
    std::int32_t saveResult = 0;
    std::vector<std::string> calls;

    // The comma operator records the call first and then yields the value to return; the other
    // one-line methods do the same.
    std::int32_t verVerif() override { return record("VerVerif"), version; }
    std::uint8_t rdsIniFile() override { return record("RDSIniFile"), iniFile; }
    kem::encoder::PortStatus openPortRds() override {
        // The status is part of the entry as its number, so the sequence shows how the opening
        // ended.
        return record("OpenPortRDS -> " + std::to_string(static_cast<int>(openResult))), openResult;
    }
    void closePortRds() override { record("ClosePortRDS"); }
    std::int32_t rdsWrByte(std::uint8_t value) override {
        return record("RDSWrByte " + std::to_string(value)), writeResult;
    }
    std::string strOutRds(const std::string& text) override {
        record("StrOutRDS \"" + text + "\"");
        // The brackets mark a text that went through this call: "AB" comes back as "<AB>", and
        // passing that on to varoLine() records VaroLine "<AB>", which tells it from the
        // unprepared text.
        return "<" + text + ">";
    }
    std::int32_t varoLine(const std::string& text) override {
        return record("VaroLine \"" + text + "\""), writeResult;
    }
    std::int32_t varoAf(std::uint8_t count, std::uint8_t a, std::uint8_t b,
                        std::uint8_t c) override {
        record("VaroAF " + std::to_string(count) + " " + std::to_string(a) + " " +
               std::to_string(b) + " " + std::to_string(c));
        return writeResult;
    }
    std::int32_t varoPi(std::uint16_t pi) override {
        char text[16];
        // Padded to four digits, so 0x1A is recorded as VaroPI 0x001A. That takes 14 bytes with
        // the terminator.
        std::snprintf(text, sizeof text, "VaroPI 0x%04X", pi);
        record(text);
        return writeResult;
    }
    std::int32_t rdsTime(std::uint8_t hour, std::uint8_t minute, std::uint8_t offset) override {
        record("RDSTime " + std::to_string(hour) + " " + std::to_string(minute) + " " +
               std::to_string(offset));
        return writeResult;
    }
    std::vector<std::string> allCom() override { return record("AllCom"), ports; }
    std::string readStIniFile(std::int32_t key) override {
        record("ReadStIniFile " + std::to_string(key));
        const auto it = strings.find(key);
        // Looked up with find(), as operator[] would add the missing key to the map and a read
        // would look like a save.
        return it == strings.end() ? std::string() : it->second;
    }
    std::int32_t readDigIniFile(std::int32_t key) override {
        record("ReadDigIniFile " + std::to_string(key));
        const auto it = numbers.find(key);
        // A missing key reads as 0, the same as a stored 0.
        return it == numbers.end() ? 0 : it->second;
    }
    std::int32_t saveStIniFile(const std::string& text, std::int32_t key) override {
        record("SaveStIniFile " + std::to_string(key) + " \"" + text + "\"");
        // The attempt is already recorded here, so a failed save appears among the calls but not
        // in the map.
        if (kem::encoder::writeFailed(saveResult))
            return saveResult;
        strings[key] = text;
        return saveResult;
    }
    std::int32_t saveInIniFile(std::int32_t value, std::int32_t key) override {
        record("SaveInIniFile " + std::to_string(key) + " " + std::to_string(value));
        if (kem::encoder::writeFailed(saveResult))
            return saveResult;
        numbers[key] = value;
        return saveResult;
    }

    // The calls recorded so far, then forgets them.
    std::vector<std::string> take() { return std::exchange(calls, {}); }

private:
    void record(std::string call) { calls.push_back(std::move(call)); }
};

}  // namespace kem::test
