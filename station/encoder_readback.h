// What the encoder holds against what the settings hold: the configuration "Записать" would
// leave in the encoder, and the fields of a configuration read back that differ from it.
#pragma once

#include <cstdint>
#include <vector>

#include "af_values.h"
#include "encoder_library.h"
#include "station.h"

namespace kem::encoder {

// The fields a configuration read back can hold, in the order they are shown.
enum class ReadField : std::uint8_t { Pi, Ps, Tp, Ta, Ms, Pty, Di, Af, RadioText };

// What the encoder holds once `station` was sent as "Записать" sends it: the texts as the
// station holds them (ANSI bytes, the PS padded to 8 characters), the AF codes as they go out,
// the DI bits of the four flags. The PS only when the station's name is not blank: a blank one
// is not sent. The dynamic PS text and the clock-time groups are left empty: the write sends no
// such setting of its own. Throws ConversionError for an AF field that holds no number.
[[nodiscard]] EncoderConfiguration expectedOnEncoder(const Station& station);

// The frequencies of an AF list as they go out: the first `count` codes that name one.
[[nodiscard]] std::vector<std::uint8_t> afCodesOnAir(const panels::AfCodes& codes);

// Whether two ANSI texts go on air alike: as the library prepares them (StrOutRDS: the RDS
// character set, Cyrillic transliterated, cut at 64), without the spaces at their ends, which
// an encoder may pad. So the Latin letters an encoder holds are the Cyrillic text sent.
[[nodiscard]] bool sameOnAir(EncoderLibrary& library, const std::string& a, const std::string& b);
// The same for the station's name, prepared by the PS's own transliteration (RDSOnAirText), so
// that the "PYCCKOE" an encoder holds is the РУССКОЕ sent under look-alikes; as sameOnAir from a
// library that can't say.
[[nodiscard]] bool samePsOnAir(EncoderLibrary& library, const std::string& a, const std::string& b);

// The fields that both configurations hold.
[[nodiscard]] std::vector<ReadField> comparedFields(const EncoderConfiguration& expected,
                                                    const EncoderConfiguration& held);

// The fields that both configurations hold and that differ; texts compare by sameOnAir, the PS
// by samePsOnAir.
[[nodiscard]] std::vector<ReadField> differingFields(EncoderLibrary& library,
                                                     const EncoderConfiguration& expected,
                                                     const EncoderConfiguration& held);

}  // namespace kem::encoder
