// What the encoder holds against what the settings hold: the configuration "Записать" would
// leave in the encoder, and the fields of a configuration read back that differ from it.
#pragma once

#include <cstdint>
#include <vector>

#include "encoder_library.h"
#include "station.h"

namespace kem::encoder {

// The fields a configuration read back can hold, in the order they are shown.
enum class ReadField : std::uint8_t { Pi, Ps, Tp, Ta, Ms, Pty, Di, Af, RadioText };

// What the encoder holds once `station` was sent as "Записать" sends it: texts as StrOutRDS
// prepares them, the AF codes as they go out (the first `count` that name a frequency), the DI
// bits of the four flags. The PS only when the station's name is not blank: a blank one is not
// sent. The dynamic PS text and the clock-time groups are left empty: the write sends no such
// setting of its own.
[[nodiscard]] EncoderConfiguration expectedOnEncoder(EncoderLibrary& library,
                                                     const Station& station);

// The fields that both configurations hold.
[[nodiscard]] std::vector<ReadField> comparedFields(const EncoderConfiguration& expected,
                                                    const EncoderConfiguration& held);

// The fields that both configurations hold and that differ. Texts compare without the spaces
// at their ends, which an encoder may pad.
[[nodiscard]] std::vector<ReadField> differingFields(const EncoderConfiguration& expected,
                                                     const EncoderConfiguration& held);

}  // namespace kem::encoder
