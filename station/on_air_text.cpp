#include "on_air_text.h"

#include "codepage.h"
#include "encoder_library.h"
#include "rds.h"
#include "rds_basic_charset.h"

namespace kem::panels {

OnAirText onAirText(encoder::EncoderLibrary& library, std::string_view ansiText,
                    const std::string& codePage) {
    OnAirText text;
    for (const char code : library.strOutRds(std::string(ansiText))) {
        const char32_t c = protocol::rdsCharacter(static_cast<std::uint8_t>(code));
        text.onAir.push_back(c == protocol::kUnassignedRdsCode ? U'\uFFFD' : c);
    }
    // A character's replacement doesn't depend on its neighbours' length (only on their case),
    // so each character alone says how much room it takes. The code page is single-byte: a byte
    // is a character.
    std::size_t room = 0;
    while (text.keptCharacters < ansiText.size()) {
        const std::size_t width =
            library.strOutRds(std::string(1, ansiText[text.keptCharacters])).size();
        if (room + width > protocol::kMaxTextLength)
            break;
        room += width;
        ++text.keptCharacters;
    }
    text.cut = codepage::codePageToUnicode(ansiText.substr(text.keptCharacters), codePage);
    return text;
}

}  // namespace kem::panels
