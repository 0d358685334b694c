// The window's configuration as its controls yield it when read, and the first half of
// "Записать": the write to the encoder.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "af_values.h"
#include "connection.h"
#include "item_tags.h"
#include "output_text.h"

namespace kem::encoder {

class EncoderLibrary;

// TP, TA, MS, stereo, artificial head, compressed, no static PTY: the order of their settings
// keys, 1 to 7.
inline constexpr std::size_t kFlagCount = 7;
// Their places in a flags array.
enum Flag : std::size_t { kTp, kTa, kMs, kStereo, kArtificialHead, kCompressed, kNoStaticPty };

struct Configuration {
    std::u32string port;                     // the port box's text
    std::u32string programmeServiceName;     // 8 characters
    std::u32string programmeIdentification;  // 4 characters
    panels::FragmentTexts fragments;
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

// Whether the text is a PI as an operator writes one: exactly four hexadecimal digits. The
// window's field sends any text as above; the command line, with no field to look at, refuses
// a stored PI that isn't one rather than send the number a stray letter makes of it.
[[nodiscard]] bool isFourHexDigits(std::string_view ansiText);

struct Station;

// Sends the station over an open connection: the flag and pacing pairs, the output text, the
// AF list, the programme identification; returns whether every write succeeded. A failed write
// stops nothing: the library fails the later ones at once. Raises panels' ConversionError for
// an AF value that doesn't read as a whole number, when the AF list's turn comes.
// A library that has VaroPS gets the PS field (StrOutRDS's bytes) right before the output text,
// unless the field is blank; one that has VaroRTPlus gets the tags of `item` (itemTags) right
// after the text is put on air. A library without them gets the calls it always got.
[[nodiscard]] bool sendConfiguration(EncoderLibrary& library, const Station& station,
                                     const std::optional<Item>& item = std::nullopt);

// A title: the output text as sendConfiguration sends it (the PS field's name before it, the
// on-air command and the item's RT+ tags after it), and nothing else of the station. Under
// UECP the name keeps the station's name on air; under ASCII it is not stored in the
// encoder's memory (rds_dll/PROTOCOL.md, "Storing"), so a title every few minutes wears
// nothing out. No AF value is read, so nothing is raised.
[[nodiscard]] bool sendTitle(EncoderLibrary& library, const Station& station,
                             const std::optional<Item>& item = std::nullopt);

// "Записать", the encoder's half: one connection (withConnection) that sends the station. A
// ConversionError propagates after the port is closed.
ConnectionOutcome writeToEncoder(EncoderLibrary& library, const Station& station,
                                 const Notices& notices,
                                 const std::optional<Item>& item = std::nullopt);
// The same for the fields as the window holds them.
ConnectionOutcome writeToEncoder(EncoderLibrary& library, const Configuration& configuration,
                                 const std::string& codePage, const Notices& notices);

// A title's connection: sendTitle within withConnection.
ConnectionOutcome writeTitleToEncoder(EncoderLibrary& library, const Station& station,
                                      const Notices& notices,
                                      const std::optional<Item>& item = std::nullopt);

}  // namespace kem::encoder
