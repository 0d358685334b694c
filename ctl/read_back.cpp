#include "read_back.h"

#include <array>
#include <cstdio>

#include "codepage.h"
#include "numbers.h"
#include "show.h"

namespace kem::ctl {
namespace {

using encoder::EncoderConfiguration;
using encoder::Language;
using encoder::ReadField;

struct Words {
    const char* english;
    const char* russian;
};

const char* in(Language language, const Words& words) {
    return language == Language::Russian ? words.russian : words.english;
}

// In the order of ReadField; in Russian the window's captions where it has them.
constexpr std::array<Words, 9> kFieldNames{{
    {"PI", "PI"},
    {"PS", "PS"},
    {"Traffic programme (TP)", "Traffic programme (TP)"},
    {"Traffic announcement (TA)", "Traffic announcement (TA)"},
    {"Music (MS)", "Music (MS)"},
    {"Programme type", "Programme Type (PTY)"},
    {"Decoder identification (DI)", "Decoder identification (DI)"},
    {"AF", "AF"},
    {"RadioText", "Выводимый текст"},
}};
constexpr Words kDynamicPs{"Dynamic PS text", "Текст динамического PS"};
constexpr Words kClockTime{"Clock-time groups (CT)", "Группы времени (CT)"};
constexpr Words kClock{"Clock", "Часы в кодере"};
constexpr Words kVersion{"Firmware version", "Версия ПО кодера"};
constexpr Words kOnAirPs{"PS on air", "PS в эфире"};
constexpr Words kYes{"yes", "да"};
constexpr Words kNo{"no", "нет"};
constexpr Words kNone{"none", "нет"};
constexpr Words kMegaHertz{"MHz", "МГц"};
constexpr Words kUtc{"UTC", "UTC"};
constexpr Words kLocal{"local time", "местное время"};
constexpr Words kOffset{"offset", "смещение"};
constexpr Words kNotAnswered{"not answered", "нет ответа"};
constexpr Words kNotAsked{"the protocol has no question for it", "протокол не может спросить"};
constexpr Words kNotOffered{"the encoder library can't read it", "библиотека кодера не умеет"};

std::string utf8(const std::string& ansi, const std::string& codePage) {
    return codepage::codePageToUtf8(ansi, codePage);
}

std::string hexPi(std::uint16_t pi) {
    return text::fourHexDigits(pi);
}

// An AF code in MHz: "101.5".
std::string megahertz(std::uint8_t code) {
    const int tenths = 875 + code;
    return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10);
}

std::string twoDigits(int value) {
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "%02d", value);
    return buffer;
}

std::string dateText(const encoder::EncoderClock& c) {
    return std::to_string(c.year) + "-" + twoDigits(c.month) + "-" + twoDigits(c.day);
}
std::string timeText(const encoder::EncoderClock& c) {
    return twoDigits(c.hour) + ":" + twoDigits(c.minute) + ":" + twoDigits(c.second);
}
// Half hours as a signed offset: "+4:00", "-3:30".
std::string offsetText(int halfHours) {
    const int magnitude = halfHours < 0 ? -halfHours : halfHours;
    return std::string(halfHours < 0 ? "-" : "+") + std::to_string(magnitude / 2) + ":" +
           (magnitude % 2 ? "30" : "00");
}

// Why a read gave nothing.
const Words& missing(std::int32_t result) {
    return result == encoder::kReadNotSupported ? kNotAsked : kNotAnswered;
}

const char* jsonBool(bool value) {
    return value ? "true" : "false";
}

template <typename Value, typename Show>
std::string jsonOr(const std::optional<Value>& value, Show&& show) {
    return value ? show(*value) : std::string("null");
}

}  // namespace

std::string fieldName(ReadField field, Language language) {
    return in(language, kFieldNames[static_cast<std::size_t>(field)]);
}

std::string fieldValue(const EncoderConfiguration& c, ReadField field, const std::string& codePage,
                       Language language) {
    const auto yesNo = [language](const std::optional<bool>& value) {
        return value ? std::string(in(language, *value ? kYes : kNo)) : std::string();
    };
    const auto quoted = [&codePage](const std::optional<std::string>& text) {
        return text ? "\"" + terminalText(utf8(*text, codePage)) + "\"" : std::string();
    };
    switch (field) {
        case ReadField::Pi:
            return c.pi ? hexPi(*c.pi) : std::string();
        case ReadField::Ps:
            return quoted(c.ps);
        case ReadField::Tp:
            return yesNo(c.tp);
        case ReadField::Ta:
            return yesNo(c.ta);
        case ReadField::Ms:
            return yesNo(c.ms);
        case ReadField::Pty:
            return c.pty ? std::to_string(*c.pty) : std::string();
        case ReadField::Di:
            return c.di ? std::to_string(*c.di) : std::string();
        case ReadField::Af: {
            if (!c.af)
                return {};
            if (c.af->empty())
                return in(language, kNone);
            std::string text;
            for (const std::uint8_t code : *c.af)
                text += (text.empty() ? "" : ", ") + megahertz(code);
            return text + " " + in(language, kMegaHertz);
        }
        case ReadField::RadioText:
            return quoted(c.radioText);
    }
    return {};
}

std::string describeReading(const EncoderReading& reading, const std::string& codePage,
                            Language language) {
    std::string out;
    const auto line = [&out](std::string_view label, std::string_view value) {
        out += label;
        out += ": ";
        out += value;
        out += '\n';
    };
    const EncoderConfiguration& c = reading.configuration;
    for (const ReadField field :
         {ReadField::Pi, ReadField::Ps, ReadField::Tp, ReadField::Ta, ReadField::Ms, ReadField::Pty,
          ReadField::Di, ReadField::Af, ReadField::RadioText}) {
        const std::string value = fieldValue(c, field, codePage, language);
        if (!value.empty())
            line(fieldName(field, language), value);
    }
    if (c.dynamicPs)
        line(in(language, kDynamicPs), "\"" + terminalText(utf8(*c.dynamicPs, codePage)) + "\"");
    if (c.clockTime)
        line(in(language, kClockTime), in(language, *c.clockTime ? kYes : kNo));
    if (reading.clock) {
        const auto& clock = *reading.clock;
        line(in(language, kClock), clock.done()
                                       ? dateText(clock.value) + " " + timeText(clock.value) + " " +
                                             in(language, clock.value.utc ? kUtc : kLocal) + ", " +
                                             in(language, kOffset) + " " +
                                             offsetText(clock.value.offsetHalfHours)
                                       : in(language, missing(clock.result)));
    } else {
        line(in(language, kClock), in(language, kNotOffered));
    }
    const auto text = [&](const Words& label,
                          const std::optional<encoder::ReadResult<std::string>>& read) {
        if (!read)
            line(in(language, label), in(language, kNotOffered));
        else if (read->done())
            line(in(language, label), "\"" + terminalText(utf8(read->value, codePage)) + "\"");
        else
            line(in(language, label), in(language, missing(read->result)));
    };
    text(kVersion, reading.version);
    text(kOnAirPs, reading.onAirPs);
    return out;
}

std::string readingJson(const EncoderReading& reading, const std::string& codePage) {
    std::string out = "{";
    const auto member = [&out](std::string_view key, const std::string& value) {
        if (out.size() > 1)
            out += ",";
        out += "\n  " + jsonString(key) + ": " + value;
    };
    const auto text = [&codePage](const std::string& ansi) {
        return jsonString(utf8(ansi, codePage));
    };
    const auto flag = [](bool value) { return std::string(jsonBool(value)); };
    const auto number = [](std::uint8_t value) { return std::to_string(value); };
    const EncoderConfiguration& c = reading.configuration;
    member("pi", jsonOr(c.pi, [](std::uint16_t pi) { return jsonString(hexPi(pi)); }));
    member("ps", jsonOr(c.ps, text));
    member("tp", jsonOr(c.tp, flag));
    member("ta", jsonOr(c.ta, flag));
    member("ms", jsonOr(c.ms, flag));
    member("pty", jsonOr(c.pty, number));
    member("di", jsonOr(c.di, number));
    member("afMHz", jsonOr(c.af, [](const std::vector<std::uint8_t>& codes) {
               std::string list = "[";
               for (const std::uint8_t code : codes)
                   list += (list.size() > 1 ? ", " : "") + megahertz(code);
               return list + "]";
           }));
    member("radioText", jsonOr(c.radioText, text));
    member("dynamicPs", jsonOr(c.dynamicPs, text));
    member("clockTime", jsonOr(c.clockTime, flag));
    std::optional<encoder::EncoderClock> clock;
    if (reading.clock && reading.clock->done())
        clock = reading.clock->value;
    member("clock", jsonOr(clock, [](const encoder::EncoderClock& value) {
               return "{\"date\": \"" + dateText(value) + "\", \"time\": \"" + timeText(value) +
                      "\", \"offsetHalfHours\": " + std::to_string(value.offsetHalfHours) +
                      ", \"utc\": " + jsonBool(value.utc) + "}";
           }));
    const auto readText = [&](const std::optional<encoder::ReadResult<std::string>>& read) {
        return read && read->done() ? text(read->value) : std::string("null");
    };
    member("version", readText(reading.version));
    member("onAirPs", readText(reading.onAirPs));
    out += "\n}\n";
    return out;
}

}  // namespace kem::ctl
