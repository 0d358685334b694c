// What goes on air for an output text: the encoder library's StrOutRDS puts it into the RDS
// basic character set, where a Cyrillic letter may take up to four characters ("Щ" is "SHCH"),
// and cuts it before the first character whose whole replacement no longer fits in 64. The
// window and kem-rds-ctl accept the text whole; this says what the listener sees of it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kem::encoder {
class EncoderLibrary;
}  // namespace kem::encoder

namespace kem::panels {

struct OnAirText {
    std::u32string onAir;            // what StrOutRDS gives, as characters: at most 64
    std::u32string cut;              // the characters of the output text that don't reach the air
    std::size_t keptCharacters = 0;  // of the output text

    [[nodiscard]] bool isCut() const { return !cut.empty(); }
};

// The output text `ansiText` (in `codePage`, the library's ANSI code page) on air.
[[nodiscard]] OnAirText onAirText(encoder::EncoderLibrary& library, std::string_view ansiText,
                                  const std::string& codePage);

}  // namespace kem::panels
