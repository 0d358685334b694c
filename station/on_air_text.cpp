/*
 * Works out what a listener sees of a text and what is lost on the way. A Unicode text is first
 * put into the code page, which sets aside the characters without a form there; the byte overload
 * then asks the library for the result and counts how many characters fit. onAirForms asks the
 * library for both fields under its own settings instead, and measures no cut.
 */
#include "on_air_text.h"

#include <utility>

#include "codepage.h"
#include "encoder_library.h"
#include "rds.h"
#include "rds_basic_charset.h"

namespace kem::panels {

namespace {

// Codes of the RDS basic character set as characters.
std::u32string rdsCharacters(std::string_view codes) {
    std::u32string characters;
    for (const char code : codes) {
        // The cast keeps codes from 0x80 up from turning negative where char is signed. An
        // unassigned code still yields one character, so positions match the codes.
        const char32_t c = protocol::rdsCharacter(static_cast<std::uint8_t>(code));
        characters.push_back(c == protocol::kUnassignedRdsCode ? U'\uFFFD' : c);
    }
    return characters;
}

}  // namespace

OnAirText onAirText(encoder::EncoderLibrary& library, std::string_view ansiText,
                    const std::string& codePage) {
    OnAirText text;
    text.onAir = rdsCharacters(library.strOutRds(std::string(ansiText)));
    // A character's replacement doesn't depend on its neighbours' length (only on their case),
    // so each character alone says how much room it takes. The code page is single-byte: a byte
    // is a character.
    std::size_t room = 0;
    // With 62 places taken, a four-character replacement would make 66, so counting stops there.
    // Later, shorter characters are not tried: what is kept is a prefix.
    while (text.keptCharacters < ansiText.size()) {
        const std::size_t width =
            library.strOutRds(std::string(1, ansiText[text.keptCharacters])).size();
        if (room + width > protocol::kMaxTextLength)
            break;
        room += width;
        ++text.keptCharacters;
    }
    // When everything fits, the count equals the size and substr gives an empty rest, so isCut()
    // is false.
    text.cut = codepage::codePageToUnicode(ansiText.substr(text.keptCharacters), codePage);
    return text;
}

OnAirText onAirText(encoder::EncoderLibrary& library, std::u32string_view text,
                    const std::string& codePage) {
    codepage::CodePageText ansi = codepage::unicodeToCodePageOmitting(text, codePage);
    OnAirText onAir = onAirText(library, ansi.bytes, codePage);
    onAir.omitted = std::move(ansi.omitted);
    return onAir;
}

std::optional<OnAirForms> onAirForms(encoder::EncoderLibrary& library,
                                     std::u32string_view outputText, std::u32string_view ps,
                                     const std::string& codePage) {
    using Field = encoder::EncoderLibrary::OnAirField;
    codepage::CodePageText text = codepage::unicodeToCodePageOmitting(outputText, codePage);
    const codepage::CodePageText name = codepage::unicodeToCodePageOmitting(ps, codePage);
    const auto textOnAir = library.onAirText(text.bytes, Field::RadioText);
    // This call also tells whether the library has the function.
    if (!textOnAir)
        return std::nullopt;
    OnAirForms forms;
    forms.radioText = rdsCharacters(*textOnAir);
    forms.ps = rdsCharacters(library.onAirText(name.bytes, Field::Ps).value_or(std::string()));
    forms.omitted = std::move(text.omitted) + name.omitted;
    return forms;
}

}  // namespace kem::panels
