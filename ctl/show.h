// How kem-rds-ctl show prints the stored configuration.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "configuration_write.h"
#include "on_air_text.h"
#include "open_failure.h"

namespace kem::ctl {

// The encoder's protocol as the library names it (EncoderLibrary::protocolName); nothing when
// the library is too old to say.
using ProtocolName = std::optional<std::string>;
// How the output text and the PS go on air (panels::onAirForms); nothing when the library is too
// old to say.
using OnAir = std::optional<panels::OnAirForms>;

// A text as a JSON string, quotes included: '"', '\', control characters (C0 and C1) and the
// line and paragraph separators escaped; bytes that are no UTF-8 become U+FFFD, so the result
// is valid UTF-8 whatever `utf8` holds.
[[nodiscard]] std::string jsonString(std::string_view utf8);

// A text for a terminal: control characters (C0, DEL, C1), which could move the cursor or
// change the terminal's settings, and the direction controls (U+202E and its kin), which could
// make the line read otherwise, shown as \xhh or \uhhhh; bytes that are no UTF-8 become U+FFFD.
[[nodiscard]] std::string terminalText(std::string_view utf8);

// One "Name: value" line per item: PI, PS, the flags, the programme type's name, the AFs in MHz,
// the output text and its pacing, the port and the protocol, the text and the PS on air; in
// Russian the window's captions.
[[nodiscard]] std::string describeConfiguration(const encoder::Configuration& configuration,
                                                const ProtocolName& protocol, const OnAir& onAir,
                                                encoder::Language language);
// The same as one JSON object; an unknown protocol is null. "pi" is four upper-case hex digits,
// or null when none (or no PI the encoder can be sent) is stored; "afMHz" holds one entry per
// AF field, a number in MHz, or null for a field without a frequency. "onAir" holds "text" and
// "ps" as they go on air, or is null.
[[nodiscard]] std::string configurationJson(const encoder::Configuration& configuration,
                                            const ProtocolName& protocol, const OnAir& onAir);

}  // namespace kem::ctl
