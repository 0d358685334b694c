// The window's configuration as its controls yield it when read, and the two halves
// of the "Записать" button: the write to the encoder and the save to the settings.
#pragma once

#include "af_values.h"
#include "output_text.h"
#include "settings_keys.h"

#include <array>
#include <functional>
#include <string>

namespace kem::encoder {
class EncoderLibrary;
}

namespace kem::settings {

struct Configuration {
    std::u32string port;                     // the port box's text
    std::u32string programmeServiceName;     // 8 characters
    std::u32string programmeIdentification;  // 4 characters
    panels::FragmentTexts fragments;
    // TP, TA, MS, stereo, artificial head, compressed, no static PTY (keys 1 to 7).
    std::array<bool, kFlagCount> flags{};
    int programmeTypeIndex = -1;
    panels::AfTexts af;
    std::u32string switchTime;
    std::u32string symbolCount;
    bool wordMode = false;
    bool automaticClock = false;
    bool outputMonitor = false;
};

// The output text: the fragments joined, in the code page.
[[nodiscard]] std::string outputText(const Configuration& configuration,
                                     const std::string& codePage);

// The programme identification as sent: the text read as an unsigned hexadecimal number
// the way strtoul(text, 16) reads it (leading white space, a sign, an optional 0x, the hex
// digits up to the first other character; none give 0; a minus negates modulo 2^32), low
// 16 bits.
[[nodiscard]] std::uint16_t programmeIdentificationValue(std::string_view ansiText);

// The encoder's half: one connection that sends the configuration. `showMessage` shows a
// failed open while the port is still held. Raises panels' ConversionError for an AF value
// that doesn't read as a whole number, after the port is closed.
void writeToEncoder(encoder::EncoderLibrary& library, const Configuration& configuration,
                    const std::string& codePage,
                    const std::function<void(const std::string& utf8Message)>& showMessage);

// The settings half: every field under its key. Raises ConversionError at the first AF value
// that doesn't read as a whole number; the keys stored before it stay stored.
void saveToSettings(encoder::EncoderLibrary& library, const Configuration& configuration,
                    const std::string& codePage);

// "Записать": the encoder's half, then, unless it raised an error, the settings half.
void writeAndSaveConfiguration(
    encoder::EncoderLibrary& library, const Configuration& configuration,
    const std::string& codePage,
    const std::function<void(const std::string& utf8Message)>& showMessage);

}  // namespace kem::settings
