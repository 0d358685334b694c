// The station record: what "Записать" sends to the encoder and keeps in the settings, made once
// from the window's fields (or from the settings through them) and then passed whole, so that
// the write and the save read one set of typed values.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "af_values.h"
#include "configuration_write.h"

namespace kem::encoder {

struct Station {
    // Texts in the code page, as the library takes them.
    std::string port;
    std::string programmeServiceName;
    // The field's text as stored, and the number it stands for on the wire.
    std::string programmeIdentificationText;
    std::uint16_t programmeIdentification = 0;
    std::array<bool, kFlagCount> flags{};
    int programmeTypeIndex = -1;  // -1: none selected, sent as 0
    panels::AfFields af;
    std::string outputText;  // the fragments joined, in the code page
    std::int32_t switchTime = panels::kDefaultSwitchTime;
    std::int32_t symbolCount = panels::kDefaultSymbolCount;
    bool wordMode = false;
    bool automaticClock = false;
    bool outputMonitor = false;
};

// The fields read once: texts converted to `codePage`, the PI read as hexadecimal
// (programmeIdentificationValue), the AF values and the pacing read as whole numbers.
[[nodiscard]] Station stationFromFields(const Configuration& fields, const std::string& codePage);

}  // namespace kem::encoder
