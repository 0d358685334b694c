#include "rds_charset.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "codepage.h"
#include "rds_basic_charset.h"

namespace kem::rds {
namespace {

using namespace std::string_view_literals;

constexpr char32_t kUnassigned = protocol::kUnassignedRdsCode;
constexpr char32_t kReplacementChar = 0xFFFD;

using protocol::kBasicCharset;

struct CodeOf {
    char32_t character = kUnassigned;
    std::uint8_t code = 0;
};

constexpr std::size_t kAssignedCount = static_cast<std::size_t>(
    std::ranges::count_if(kBasicCharset, [](char32_t c) { return c != kUnassigned; }));

// The table turned round, sorted by character for binary search.
constexpr std::array<CodeOf, kAssignedCount> kByCharacter = [] {
    std::array<CodeOf, kAssignedCount> entries{};
    std::size_t next = 0;
    for (std::size_t code = 0; code < kBasicCharset.size(); ++code) {
        if (kBasicCharset[code] != kUnassigned)
            entries[next++] = {kBasicCharset[code], static_cast<std::uint8_t>(code)};
    }
    std::ranges::sort(entries, {}, &CodeOf::character);
    return entries;
}();
static_assert(std::ranges::adjacent_find(kByCharacter, {}, &CodeOf::character) ==
                  kByCharacter.end(),
              "a character appears twice in the basic character set");

constexpr std::optional<std::uint8_t> codeOf(char32_t c) {
    const auto found = std::ranges::lower_bound(kByCharacter, c, {}, &CodeOf::character);
    if (found == kByCharacter.end() || found->character != c)
        return std::nullopt;
    return found->code;
}

// ICAO Doc 9303 Part 3 (machine readable travel documents), transliteration of
// Cyrillic: the common column. Its per-language exceptions (Ukrainian Г -> H,
// И -> Y; Serbian Ж -> Z ...) are not applied, since a code page does not say
// which language a text is in. Ь has no Latin letter and is dropped.
struct Transliteration {
    char32_t upper;
    char32_t lower;
    std::string_view latin;
};
constexpr std::array kIcaoCyrillic{
    Transliteration{U'А', U'а', "A"},
    Transliteration{U'Б', U'б', "B"},
    Transliteration{U'В', U'в', "V"},
    Transliteration{U'Г', U'г', "G"},
    Transliteration{U'Д', U'д', "D"},
    Transliteration{U'Е', U'е', "E"},
    Transliteration{U'Ё', U'ё', "E"},
    Transliteration{U'Ж', U'ж', "ZH"},
    Transliteration{U'З', U'з', "Z"},
    Transliteration{U'И', U'и', "I"},
    Transliteration{U'Й', U'й', "I"},
    Transliteration{U'К', U'к', "K"},
    Transliteration{U'Л', U'л', "L"},
    Transliteration{U'М', U'м', "M"},
    Transliteration{U'Н', U'н', "N"},
    Transliteration{U'О', U'о', "O"},
    Transliteration{U'П', U'п', "P"},
    Transliteration{U'Р', U'р', "R"},
    Transliteration{U'С', U'с', "S"},
    Transliteration{U'Т', U'т', "T"},
    Transliteration{U'У', U'у', "U"},
    Transliteration{U'Ф', U'ф', "F"},
    Transliteration{U'Х', U'х', "KH"},
    Transliteration{U'Ц', U'ц', "TS"},
    Transliteration{U'Ч', U'ч', "CH"},
    Transliteration{U'Ш', U'ш', "SH"},
    Transliteration{U'Щ', U'щ', "SHCH"},
    Transliteration{U'Ъ', U'ъ', "IE"},
    Transliteration{U'Ы', U'ы', "Y"},
    Transliteration{U'Ь', U'ь', ""},
    Transliteration{U'Э', U'э', "E"},
    Transliteration{U'Ю', U'ю', "IU"},
    Transliteration{U'Я', U'я', "IA"},
    // Ukrainian and Belarusian
    Transliteration{U'Ґ', U'ґ', "G"},
    Transliteration{U'Є', U'є', "IE"},
    Transliteration{U'І', U'і', "I"},
    Transliteration{U'Ї', U'ї', "I"},
    Transliteration{U'Ў', U'ў', "U"},
    // Serbian and Macedonian
    Transliteration{U'Ђ', U'ђ', "D"},
    Transliteration{U'Ѓ', U'ѓ', "G"},
    Transliteration{U'Ѕ', U'ѕ', "DZ"},
    Transliteration{U'Ј', U'ј', "J"},
    Transliteration{U'Љ', U'љ', "LJ"},
    Transliteration{U'Њ', U'њ', "NJ"},
    Transliteration{U'Ћ', U'ћ', "C"},
    Transliteration{U'Ќ', U'ќ', "K"},
    Transliteration{U'Џ', U'џ', "DZ"},
    // Church Slavonic letters the table also lists
    Transliteration{U'Ѫ', U'ѫ', "U"},
    Transliteration{U'Ѵ', U'ѵ', "Y"},
};

// Characters outside the set with a near one in it. Each replacement is
// written in characters of the set (checked below).
struct Nearest {
    char32_t from;
    std::u32string_view to;
};
constexpr std::array kNearest{
    // ASCII characters whose positions the set gives to others
    Nearest{U'^', U"\u2191"},  // ASCII-1963 had the up arrow there
    Nearest{U'`', U"'"},
    Nearest{U'~', U"-"},
    // Latin-1 and Windows code page symbols
    Nearest{U'\u00A0', U" "},  // no-break space
    Nearest{U'¢', U"c"},
    Nearest{U'¥', U"Y"},
    Nearest{U'¦', U"|"},
    Nearest{U'¨', U"\""},
    Nearest{U'«', U"\""},
    Nearest{U'¬', U"-"},
    Nearest{U'®', U"(R)"},
    Nearest{U'´', U"'"},
    Nearest{U'·', U"."},
    Nearest{U'¸', U","},
    Nearest{U'»', U"\""},
    Nearest{U'×', U"x"},
    Nearest{U'ˆ', U"\u2191"},
    Nearest{U'˜', U"-"},
    Nearest{U'μ', U"\u00B5"},  // Greek mu: the micro sign looks the same
    // Letters whose nearest is a different letter of the set
    Nearest{U'Đ', U"Ð"},  // Croatian D with stroke: the same glyph as Eth
    Nearest{U'Ǧ', U"\u011E"},
    Nearest{U'ǧ', U"\u011F"},
    Nearest{U'Ș', U"Ş"},  // Romanian comma below, often written with a cedilla
    Nearest{U'ș', U"ş"},
    Nearest{U'Ț', U"T"},
    Nearest{U'ț', U"t"},
    Nearest{U'Ơ', U"O"},
    Nearest{U'ơ', U"o"},
    Nearest{U'Ư', U"U"},
    Nearest{U'ư', U"u"},
    Nearest{U'ƒ', U"f"},
    // Typography
    Nearest{U'‐', U"-"},
    Nearest{U'‑', U"-"},
    Nearest{U'‒', U"-"},
    Nearest{U'–', U"-"},
    Nearest{U'—', U"\u2015"},  // em dash: the horizontal bar at 0x5E
    Nearest{U'−', U"-"},
    Nearest{U'‘', U"'"},
    Nearest{U'’', U"'"},
    Nearest{U'‚', U"'"},
    Nearest{U'‛', U"'"},
    Nearest{U'′', U"'"},
    Nearest{U'‹', U"'"},
    Nearest{U'›', U"'"},
    Nearest{U'“', U"\""},
    Nearest{U'”', U"\""},
    Nearest{U'„', U"\""},
    Nearest{U'‟', U"\""},
    Nearest{U'″', U"\""},
    Nearest{U'•', U"."},
    Nearest{U'†', U"+"},
    Nearest{U'‡', U"+"},
    Nearest{U'…', U"..."},
    Nearest{U'№', U"No"},
    Nearest{U'™', U"TM"},
};

constexpr bool nearestTableIsSound() {
    for (const Nearest& entry : kNearest) {
        if (codeOf(entry.from))
            return false;  // the set holds it: entry never used
        for (char32_t c : entry.to)
            if (!codeOf(c))
                return false;
    }
    return true;
}
static_assert(nearestTableIsSound(),
              "a nearest character is in the set itself, or its replacement is not");

// Base letters of U+00C0..U+00FF and U+0100..U+017F, ' ' for the two signs.
constexpr std::string_view kLatin1Base =
    "AAAAAAACEEEEIIIIDNOOOOO OUUUUYTsaaaaaaaceeeeiiiidnooooo ouuuuyty";
constexpr std::string_view kLatinExtendedABase =
    "AaAaAaCcCcCcCcDdDdEeEeEeEeEeGgGgGgGgHhHhIiIiIiIiIiJjJjKkkLlLlLlL"
    "lLlNnNnNnnNnOoOoOoOoRrRrRrSsSsSsSsTtTtTtUuUuUuUuUuUuWwYyYZzZzZzs";
static_assert(kLatin1Base.size() == 0x40 && kLatinExtendedABase.size() == 0x80);

// Vietnamese letters U+1EA0..U+1EF9 come in capital/small pairs: 12 pairs of
// A, 8 of E, 2 of I, 12 of O, 7 of U, 4 of Y.
struct BaseRun {
    std::size_t pairs;
    char capital;
};
constexpr std::array kVietnameseBase{BaseRun{12, 'A'}, BaseRun{8, 'E'}, BaseRun{2, 'I'},
                                     BaseRun{12, 'O'}, BaseRun{7, 'U'}, BaseRun{4, 'Y'}};

// The unaccented letter of a Latin letter with diacritics, or 0.
char baseLetter(char32_t c) {
    char base = ' ';
    if (c >= 0xC0 && c < 0x100) {
        base = kLatin1Base[c - 0xC0];
    } else if (c >= 0x100 && c < 0x180) {
        base = kLatinExtendedABase[c - 0x100];
    } else if (c >= 0x1EA0) {
        std::size_t offset = c - 0x1EA0;
        for (const BaseRun& run : kVietnameseBase) {
            if (offset < 2 * run.pairs) {
                base = offset % 2 == 0 ? run.capital : static_cast<char>(run.capital - 'A' + 'a');
                break;
            }
            offset -= 2 * run.pairs;
        }
    }
    return base == ' ' ? '\0' : base;
}

enum class LetterCase : std::uint8_t { None, Upper, Lower };

LetterCase caseOfLetter(char32_t c) {
    if (c >= U'A' && c <= U'Z')
        return LetterCase::Upper;
    if (c >= U'a' && c <= U'z')
        return LetterCase::Lower;
    if (const char base = baseLetter(c))
        return base >= 'A' && base <= 'Z' ? LetterCase::Upper : LetterCase::Lower;
    const auto evenUpper = [c] { return c % 2 == 0 ? LetterCase::Upper : LetterCase::Lower; };
    // Cyrillic: Ѐ..Я capitals, а..џ small; the extended letters alternate.
    if (c >= 0x400 && c < 0x430)
        return LetterCase::Upper;
    if (c >= 0x430 && c < 0x460)
        return LetterCase::Lower;
    if ((c >= 0x460 && c < 0x482) || (c >= 0x48A && c < 0x4C0) || (c >= 0x4D0 && c < 0x530))
        return evenUpper();
    if (c == 0x4C0)
        return LetterCase::Upper;
    if (c >= 0x4C1 && c < 0x4CF)
        return c % 2 == 1 ? LetterCase::Upper : LetterCase::Lower;
    if (c == 0x4CF)
        return LetterCase::Lower;
    // Greek
    if (c >= 0x386 && c < 0x3AC && c != 0x387)
        return LetterCase::Upper;
    if (c >= 0x3AC && c < 0x3CF)
        return LetterCase::Lower;
    return LetterCase::None;
}

bool isControl(char32_t c) {
    return c < 0x20 || (c >= 0x7F && c < 0xA0) || c == 0x2028 || c == 0x2029;
}

bool isSpaceLike(char32_t c) {
    return (c >= 0x2000 && c <= 0x200A) || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Marks and format characters that show nothing of their own: soft hyphen,
// combining diacritics (the base letter before them stays), zero-width ones.
bool isInvisible(char32_t c) {
    return c == 0xAD || (c >= 0x300 && c < 0x370) || (c >= 0x200B && c <= 0x200D) || c == 0x2060 ||
           c == 0xFEFF;
}

const Transliteration* icaoFor(char32_t c) {
    const auto found = std::ranges::find_if(
        kIcaoCyrillic, [c](const Transliteration& t) { return t.upper == c || t.lower == c; });
    return found == kIcaoCyrillic.end() ? nullptr : &*found;
}

// The case of the letter next to text[i]: the following one, or, when none
// follows, the preceding one.
LetterCase neighbourCase(std::u32string_view text, std::size_t i) {
    if (i + 1 < text.size()) {
        if (const LetterCase next = caseOfLetter(text[i + 1]); next != LetterCase::None)
            return next;
    }
    if (i > 0)
        return caseOfLetter(text[i - 1]);
    return LetterCase::None;
}

// ICAO letters are capitals. A small Cyrillic letter gives small ones; a
// capital gives "ZH" among capitals and "Zh" otherwise (the start of a word
// written in small letters, or a letter standing alone).
std::string transliterate(const Transliteration& letter, char32_t c, LetterCase neighbour) {
    std::string latin(letter.latin);
    const bool capital = c == letter.upper;
    for (std::size_t i = 0; i < latin.size(); ++i) {
        const bool keepCapital = capital && (i == 0 || neighbour == LetterCase::Upper);
        if (!keepCapital)
            latin[i] = static_cast<char>(latin[i] - 'A' + 'a');
    }
    return latin;
}

std::string encode(std::u32string_view characters) {
    std::string codes;
    for (char32_t c : characters)
        codes.push_back(static_cast<char>(codeOf(c).value_or(' ')));
    return codes;
}

// The codes that stand for text[i].
std::string replacementFor(std::u32string_view text, std::size_t i) {
    const char32_t c = text[i];
    if (isControl(c) || isSpaceLike(c))
        return " ";
    if (const auto code = codeOf(c))
        return std::string(1, static_cast<char>(*code));
    if (const Transliteration* letter = icaoFor(c))
        return transliterate(*letter, c, neighbourCase(text, i));
    const auto nearest =
        std::ranges::find_if(kNearest, [c](const Nearest& entry) { return entry.from == c; });
    if (nearest != kNearest.end())
        return encode(nearest->to);
    if (const char base = baseLetter(c))
        return std::string(1, base);
    if (isInvisible(c))
        return {};
    return " ";
}

}  // namespace

std::optional<std::uint8_t> rdsCodeOf(char32_t c) {
    return codeOf(c);
}

char32_t rdsCharToUnicode(std::uint8_t code) {
    const char32_t c = kBasicCharset[code];
    return c == kUnassigned ? kReplacementChar : c;
}

std::string toRdsCharset(std::u32string_view text) {
    std::string codes;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const std::string replacement = replacementFor(text, i);
        if (codes.size() + replacement.size() > kMaxRdsTextBytes)
            break;
        codes += replacement;
    }
    return codes;
}

std::string toRdsCharset(std::string_view ansiText, const std::string& codePage) {
    return toRdsCharset(codepage::codePageToUnicode(ansiText, codePage));
}

std::string fromRdsCharset(std::string_view rdsText, const std::string& codePage) {
    // One conversion for the whole text, the characters apart: a line feed is in every code
    // page, and no character converts to one, since control codes went as spaces before.
    constexpr char32_t kApart = U'\n';
    std::u32string apart;
    for (const char c : rdsText) {
        const char32_t character = rdsCharToUnicode(static_cast<std::uint8_t>(c));
        apart.push_back(character == kReplacementChar ? U' ' : character);
        apart.push_back(kApart);
    }
    const std::string converted = codepage::unicodeToCodePage(apart, codePage);
    std::string text;
    std::size_t at = 0;
    for (std::size_t i = 0; i < rdsText.size() && at <= converted.size(); ++i) {
        const std::size_t end =
            std::min(converted.find(static_cast<char>(kApart), at), converted.size());
        text.push_back(end - at == 1 ? converted[at] : kNoEquivalent);
        at = end + 1;
    }
    return text;
}

}  // namespace kem::rds
