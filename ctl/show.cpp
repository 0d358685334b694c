#include "show.h"

#include <array>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <optional>

#include "af_values.h"
#include "codepage.h"
#include "programme_type.h"
#include "whole_number.h"

namespace kem::ctl {
namespace {

using encoder::Language;

struct FlagName {
    const char* label;  // for a person (the window's caption, in both languages)
    const char* key;    // in JSON
};

// In the order of Configuration::flags (settings keys 1 to 7).
constexpr std::array<FlagName, encoder::kFlagCount> kFlagNames{{
    {"Traffic programme (TP)", "tp"},
    {"Traffic announcement (TA)", "ta"},
    {"Music (MS)", "ms"},
    {"Stereo", "stereo"},
    {"Artificial head", "artificialHead"},
    {"Compressed", "compressed"},
    {"Dynamic PTY", "dynamicPty"},
}};

// The words of the description; in Russian the window's own captions where it has them.
enum class Word : std::uint8_t {
    Yes,
    No,
    None,
    NoneSelected,
    NoFrequency,
    MegaHertz,
    Seconds,
    WordByWord,
    ProgrammeType,
    OutputText,
    SwitchTime,
    CharactersPerStep,
    AutomaticClock,
    OutputMonitor,
    Port,
    Protocol,
    ProtocolUnknown,
    TextOnAir,
    PsOnAir,
    OnAirUnknown,
    Count,
};

struct Words {
    const char* english;
    const char* russian;
};

constexpr std::array<Words, static_cast<std::size_t>(Word::Count)> kWords{{
    {"yes", "да"},
    {"no", "нет"},
    {"none", "нет"},
    {"none selected", "не выбран"},
    {"no frequency", "не частота"},
    {"MHz", "МГц"},
    {"s", "с"},
    {"word by word", "пословно"},
    {"Programme type", "Programme Type (PTY)"},
    {"Output text", "Выводимый текст"},
    {"Switch time", "Время смены информации"},
    {"Characters per step", "Число символов"},
    {"Automatic clock", "Обновлять автоматически"},
    {"Output monitor", "Монитор вывода"},
    {"Port", "Порт кодера"},
    {"Protocol", "Протокол"},
    {"not told by the encoder library (older than 173)",
     "библиотека кодера его не называет (она старше 173)"},
    {"Output text on air", "Выводимый текст в эфире"},
    {"PS on air", "PS в эфире"},
    {"not told by the encoder library (older than 177)",
     "библиотека кодера не говорит (она старше 177)"},
}};

const char* word(Word which, Language language) {
    const Words& words = kWords[static_cast<std::size_t>(which)];
    return language == Language::Russian ? words.russian : words.english;
}

std::string utf8(const std::u32string& text) {
    return codepage::unicodeToUtf8(text);
}

// An AF field's value in MHz ("87.6"), nothing for an empty field, or the value as it stands
// when it is no frequency.
struct AfShown {
    bool empty = false;
    std::optional<std::string> megahertz;
    std::string raw;
};

AfShown afShown(const std::u32string& value) {
    AfShown shown;
    shown.raw = utf8(value);
    shown.empty = value.empty();
    const auto number = readWholeNumber(value);
    if (number && panels::isValidAfValue(*number)) {
        char buffer[16];
        std::snprintf(buffer, sizeof buffer, "%d.%d", *number / 10, *number % 10);
        shown.megahertz = buffer;
    }
    return shown;
}

// An AF field's value as a JSON number in MHz ("87.6"), or null when the field holds none: empty,
// 0 (what an absent setting reads as) or no whole number. A number outside the band is given
// as it is, in MHz, for the reader to judge.
std::string afJson(const std::u32string& value) {
    const auto number = readWholeNumber(value);
    if (!number || *number == 0)
        return "null";
    const std::int64_t tenths = *number;
    const std::int64_t magnitude = tenths < 0 ? -tenths : tenths;
    return (tenths < 0 ? "-" : "") + std::to_string(magnitude / 10) + "." +
           std::to_string(magnitude % 10);
}

// The PI as a JSON string of four upper-case hex digits, or null when none is stored (an empty
// or blank field) or the stored text is not four hex digits, which the encoder can't be sent.
std::string piJson(const std::u32string& value) {
    std::string text = utf8(value);
    if (!encoder::isFourHexDigits(text))
        return "null";
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return jsonString(text);
}

std::string programmeTypeName(int index, Language language) {
    if (index < 0 || static_cast<std::size_t>(index) >= panels::kProgrammeTypeNames.size())
        return word(Word::NoneSelected, language);
    return std::to_string(index) + " " +
           std::string(panels::kProgrammeTypeNames[static_cast<std::size_t>(index)]);
}

std::string outputTextUtf8(const encoder::Configuration& c) {
    std::u32string joined;
    for (const auto& fragment : c.fragments)
        joined += fragment;
    return utf8(joined);
}

// C1 control characters: some terminals take U+009B as the start of a control sequence.
bool isC1Control(char32_t c) {
    return c >= 0x80 && c < 0xA0;
}

// The marks, embeddings, overrides and isolates that reorder the text after them: a value could
// make the rest of its line, or the terminal's next lines, read otherwise than written.
bool isDirectionControl(char32_t c) {
    return c == 0x200E || c == 0x200F || c == 0x061C || (c >= 0x202A && c <= 0x202E) ||
           (c >= 0x2066 && c <= 0x2069);
}

const char* yesNo(bool value, Language language) {
    return word(value ? Word::Yes : Word::No, language);
}
const char* jsonBool(bool value) {
    return value ? "true" : "false";
}

}  // namespace

std::string jsonString(std::string_view utf8Text) {
    // Decoded first, so that bytes that are no UTF-8 come out as U+FFFD: the result is valid
    // UTF-8 and valid JSON whatever the settings file holds.
    std::string out = "\"";
    for (const char32_t c : codepage::utf8ToUnicode(utf8Text)) {
        switch (c) {
            case U'"':
                out += "\\\"";
                break;
            case U'\\':
                out += "\\\\";
                break;
            case U'\b':
                out += "\\b";
                break;
            case U'\f':
                out += "\\f";
                break;
            case U'\n':
                out += "\\n";
                break;
            case U'\r':
                out += "\\r";
                break;
            case U'\t':
                out += "\\t";
                break;
            default:
                if (c < 0x20 || isC1Control(c) || c == 0x2028 || c == 0x2029) {
                    char buffer[8];
                    std::snprintf(buffer, sizeof buffer, "\\u%04x", static_cast<unsigned>(c));
                    out += buffer;
                } else {
                    out += codepage::unicodeToUtf8(std::u32string_view(&c, 1));
                }
        }
    }
    out += '"';
    return out;
}

std::string terminalText(std::string_view utf8Text) {
    std::string out;
    for (const char32_t c : codepage::utf8ToUnicode(utf8Text)) {
        if (c < 0x20 || c == 0x7F || isC1Control(c) || isDirectionControl(c)) {
            char buffer[8];
            std::snprintf(buffer, sizeof buffer, c < 0x80 ? "\\x%02x" : "\\u%04x",
                          static_cast<unsigned>(c));
            out += buffer;
        } else {
            out += codepage::unicodeToUtf8(std::u32string_view(&c, 1));
        }
    }
    return out;
}

std::string describeConfiguration(const encoder::Configuration& c, const ProtocolName& protocol,
                                  const OnAir& onAir, Language language) {
    std::string out;
    // Every value through terminalText: the settings file may hold anything.
    const auto line = [&out](std::string_view label, std::string_view value) {
        out += label;
        out += ": ";
        out += terminalText(value);
        out += '\n';
    };
    const auto say = [language](Word which) { return std::string(word(which, language)); };
    line("PI", utf8(c.programmeIdentification));
    line("PS", "\"" + utf8(c.programmeServiceName) + "\"");
    for (std::size_t i = 0; i < kFlagNames.size(); ++i)
        line(kFlagNames[i].label, yesNo(c.flags[i], language));
    line(say(Word::ProgrammeType), programmeTypeName(c.programmeTypeIndex, language));
    std::string af;
    for (const auto& value : c.af) {
        const AfShown shown = afShown(value);
        if (shown.empty)
            continue;
        if (!af.empty())
            af += ", ";
        af += shown.megahertz ? *shown.megahertz + " " + say(Word::MegaHertz)
                              : "'" + shown.raw + "' (" + say(Word::NoFrequency) + ")";
    }
    line("AF", af.empty() ? say(Word::None) : af);
    line(say(Word::OutputText), "\"" + outputTextUtf8(c) + "\"");
    line(say(Word::SwitchTime),
         std::to_string(panels::switchTimeValue(c.switchTime)) + " " + say(Word::Seconds));
    line(say(Word::CharactersPerStep),
         c.wordMode ? say(Word::WordByWord)
                    : std::to_string(panels::symbolCountValue(c.symbolCount)));
    line(say(Word::AutomaticClock), yesNo(c.automaticClock, language));
    line(say(Word::OutputMonitor), yesNo(c.outputMonitor, language));
    line(say(Word::Port), utf8(c.port));
    line(say(Word::Protocol), protocol ? *protocol : say(Word::ProtocolUnknown));
    line(say(Word::TextOnAir),
         onAir ? "\"" + utf8(onAir->radioText) + "\"" : say(Word::OnAirUnknown));
    line(say(Word::PsOnAir), onAir ? "\"" + utf8(onAir->ps) + "\"" : say(Word::OnAirUnknown));
    return out;
}

std::string configurationJson(const encoder::Configuration& c, const ProtocolName& protocol,
                              const OnAir& onAir) {
    std::string out = "{";
    const auto member = [&out](std::string_view key, const std::string& value) {
        if (out.size() > 1)
            out += ",";
        out += "\n  " + jsonString(key) + ": " + value;
    };
    member("pi", piJson(c.programmeIdentification));
    member("ps", jsonString(utf8(c.programmeServiceName)));
    std::string flags = "{";
    for (std::size_t i = 0; i < kFlagNames.size(); ++i) {
        flags += i == 0 ? "" : ", ";
        flags += jsonString(kFlagNames[i].key) + ": " + jsonBool(c.flags[i]);
    }
    member("flags", flags + "}");
    if (c.programmeTypeIndex >= 0 &&
        static_cast<std::size_t>(c.programmeTypeIndex) < panels::kProgrammeTypeNames.size()) {
        const auto index = static_cast<std::size_t>(c.programmeTypeIndex);
        member("programmeType", "{\"index\": " + std::to_string(index) + ", \"name\": " +
                                    jsonString(panels::kProgrammeTypeNames[index]) + "}");
    } else {
        member("programmeType", "null");
    }
    // One entry per AF field, in MHz or null.
    std::string af = "[";
    for (const auto& value : c.af) {
        af += af.size() > 1 ? ", " : "";
        af += afJson(value);
    }
    member("afMHz", af + "]");
    member("text", jsonString(outputTextUtf8(c)));
    member("switchTime", std::to_string(panels::switchTimeValue(c.switchTime)));
    member("charactersPerStep", std::to_string(panels::symbolCountValue(c.symbolCount)));
    member("wordMode", jsonBool(c.wordMode));
    member("automaticClock", jsonBool(c.automaticClock));
    member("outputMonitor", jsonBool(c.outputMonitor));
    member("port", jsonString(utf8(c.port)));
    member("protocol", protocol ? jsonString(*protocol) : "null");
    member("onAir", onAir ? "{\"text\": " + jsonString(utf8(onAir->radioText)) +
                                ", \"ps\": " + jsonString(utf8(onAir->ps)) + "}"
                          : "null");
    out += "\n}\n";
    return out;
}

}  // namespace kem::ctl
