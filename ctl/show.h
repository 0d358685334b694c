// How kem-rds-ctl show prints the stored configuration.
#pragma once

#include "configuration_write.h"

#include <optional>
#include <string>
#include <string_view>

namespace kem::ctl {

// The encoder's protocol as the library names it (EncoderLibrary::protocolName); nothing when
// the library is too old to say.
using ProtocolName = std::optional<std::string>;

// A text as a JSON string, quotes included: '"', '\' and control characters escaped.
[[nodiscard]] std::string jsonString(std::string_view utf8);

// One "Name: value" line per item: PI, PS, the flags, the programme type's name, the AFs in MHz,
// the output text and its pacing, the port and the protocol.
[[nodiscard]] std::string describeConfiguration(const encoder::Configuration& configuration,
                                                const ProtocolName& protocol);
// The same as one JSON object; an unknown protocol is null.
[[nodiscard]] std::string configurationJson(const encoder::Configuration& configuration,
                                            const ProtocolName& protocol);

}  // namespace kem::ctl
