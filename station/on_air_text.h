// What goes on air for an output text: the encoder library's StrOutRDS puts it into the RDS
// basic character set, where a Cyrillic letter may take up to four characters ("Щ" is "SHCH"),
// and cuts it before the first character whose whole replacement no longer fits in 64. The
// window and kem-rds-ctl accept the text whole; this says what the listener sees of it.
#pragma once

#include <cstddef>
#include <optional>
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
    // Characters with no form on air at all (a music note, an emoji), left out of the text
    // before it crossed to the library (codepage::unicodeToCodePageOmitting), never sent as '?'.
    std::u32string omitted;

    [[nodiscard]] bool isCut() const { return !cut.empty(); }
    [[nodiscard]] bool hasOmitted() const { return !omitted.empty(); }
};

// The output text `ansiText` (in `codePage`, the library's ANSI code page) on air.
[[nodiscard]] OnAirText onAirText(encoder::EncoderLibrary& library, std::string_view ansiText,
                                  const std::string& codePage);

// The same for an output text in Unicode (as the window holds it, as kem-rds-ctl reads it),
// put into the code page as it goes to the library: with what has no form on air left out.
[[nodiscard]] OnAirText onAirText(encoder::EncoderLibrary& library, std::u32string_view text,
                                  const std::string& codePage);

// What the output text and the station's name go on air as under the transliteration the
// library's settings choose for each field ([Text] section), as characters: asked of the library
// (RDSOnAirText), so nothing from a library without that function. Both texts are in Unicode and
// go to the library as onAirText() puts them into `codePage`.
struct OnAirForms {
    std::u32string radioText;  // at most 64
    std::u32string ps;         // at most 8
    std::u32string omitted;    // of both texts, as OnAirText::omitted
};
[[nodiscard]] std::optional<OnAirForms> onAirForms(encoder::EncoderLibrary& library,
                                                   std::u32string_view outputText,
                                                   std::u32string_view ps,
                                                   const std::string& codePage);

}  // namespace kem::panels
