#include "encoder_answers.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "af_values.h"
#include "codepage.h"
#include "connection.h"
#include "encoder_readback.h"
#include "numbers.h"
#include "output_text.h"
#include "programme_type.h"
#include "rds.h"
#include "spaces.h"
#include "whole_number.h"

namespace kem::encoder {
namespace {

// The AF codes the window's fields send; nothing when a field holds no number (only a settings
// file can put one there), which any code the encoder holds then differs from.
std::optional<std::vector<std::uint8_t>> sentAfCodes(const panels::AfTexts& af) {
    try {
        return afCodesOnAir(panels::afCodesForSending(af));
    } catch (const ConversionError&) {
        return std::nullopt;
    }
}

void takeFlag(const std::optional<bool>& held, bool& flag) {
    if (held)
        flag = *held;
}

}  // namespace

FieldsFromEncoder fieldsFromEncoder(EncoderLibrary& library, const EncoderConfiguration& held,
                                    const Configuration& shown, const std::string& codePage) {
    const auto toAnsi = [&codePage](const std::u32string& text) {
        return codepage::unicodeToCodePage(text, codePage);
    };
    const auto fromAnsi = [&codePage](std::string_view bytes) {
        return codepage::codePageToUnicode(std::string(bytes), codePage);
    };

    Configuration c = shown;
    if (held.pi &&
        programmeIdentificationValue(toAnsi(shown.programmeIdentification)) != *held.pi) {
        c.programmeIdentification = fromAnsi(text::fourHexDigits(*held.pi));
    }
    if (held.ps && !samePsOnAir(library, toAnsi(shown.programmeServiceName), *held.ps))
        c.programmeServiceName = fromAnsi(text::withoutTrailingSpaces(*held.ps));

    const std::optional<std::string>& heldText = held.radioText ? held.radioText : held.dynamicPs;
    if (heldText && !sameOnAir(library, outputText(shown, codePage), *heldText))
        c.fragments = panels::fragmentsFromAnsi(
            panels::splitLoadedOutText(
                text::withoutTrailingSpaces(*heldText).substr(0, protocol::kMaxTextLength)),
            codePage);

    takeFlag(held.tp, c.flags[kTp]);
    takeFlag(held.ta, c.flags[kTa]);
    takeFlag(held.ms, c.flags[kMs]);
    if (held.di) {
        const auto di = protocol::DecoderIdentification::fromBits(*held.di);
        c.flags[kStereo] = di.stereo;
        c.flags[kArtificialHead] = di.artificialHead;
        c.flags[kCompressed] = di.compressed;
        c.flags[kNoStaticPty] = di.dynamicPty;
    }

    // No selection goes on air as 0, "None".
    const int sentType = std::max(shown.programmeTypeIndex, 0);
    if (held.pty && *held.pty < panels::kProgrammeTypeNames.size() && *held.pty != sentType)
        c.programmeTypeIndex = *held.pty;

    if (held.af && sentAfCodes(shown.af) != *held.af) {
        // Frequencies only, as the encoder sends them, in its order.
        std::vector<std::uint8_t> codes;
        for (const std::uint8_t code : *held.af)
            if (protocol::isFrequencyCode(code) && codes.size() < c.af.size())
                codes.push_back(code);
        for (std::size_t i = 0; i < c.af.size(); ++i)
            c.af[i] = i < codes.size() ? panels::afValueFromSetting(protocol::kAfCodeOffset +
                                                                    static_cast<int>(codes[i]))
                                       : std::u32string();
    }

    FieldsFromEncoder result{c, {}};
    for (const settings::Field field : settings::allFields())
        if (!settings::sameValue(shown, c, field))
            result.differing.push_back(field);
    return result;
}

std::string readFailureText(std::int32_t result) {
    switch (result) {
        case kReadNoPort:
            return kPortOpenErrorText;
        case kReadNotAnswered:
            return "Кодер не ответил на запрос";
        case kReadNotSupported:
            return "Кодер не отвечает на запросы";
        default:
            return kWriteErrorText;
    }
}

EncoderClock localTime(const EncoderClock& clock) {
    using namespace std::chrono;
    if (!clock.utc)
        return clock;
    const sys_days day{year{clock.year} / month{static_cast<unsigned>(clock.month)} /
                       std::chrono::day{static_cast<unsigned>(clock.day)}};
    const sys_seconds local = day + hours{clock.hour} +
                              minutes{clock.minute + clock.offsetHalfHours * 30} +
                              seconds{clock.second};
    const sys_days localDay = floor<days>(local);
    const year_month_day date{localDay};
    const hh_mm_ss time{local - localDay};
    return {static_cast<int>(date.year()),
            static_cast<int>(static_cast<unsigned>(date.month())),
            static_cast<int>(static_cast<unsigned>(date.day())),
            static_cast<int>(time.hours().count()),
            static_cast<int>(time.minutes().count()),
            static_cast<int>(time.seconds().count()),
            clock.offsetHalfHours,
            false};
}

std::string clockFieldText(const EncoderClock& clock) {
    const EncoderClock local = localTime(clock);
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d", local.hour, local.minute);
    return text;
}

std::string clockDetailText(const EncoderClock& clock) {
    const EncoderClock local = localTime(clock);
    const int offsetMinutes = local.offsetHalfHours * 30;
    const int offset = std::abs(offsetMinutes);
    char text[64];
    std::snprintf(text, sizeof text, "%02d.%02d.%04d %02d:%02d:%02d (UTC%c%02d:%02d)", local.day,
                  local.month, local.year, local.hour, local.minute, local.second,
                  offsetMinutes < 0 ? '-' : '+', offset / 60, offset % 60);
    return text;
}

std::string versionLabelText(std::string_view version) {
    const std::string_view words = text::withoutEndSpaces(version);
    // The last word that starts with a digit is the version number: "rds-emulator 1.9".
    std::string_view number;
    for (std::size_t at = 0; at < words.size();) {
        const std::size_t end = std::min(words.find(' ', at), words.size());
        if (words[at] >= '0' && words[at] <= '9')
            number = words.substr(at, end - at);
        at = end + 1;
    }
    return number.empty() ? std::string(words) : "v." + std::string(number);
}

EncoderSchedule::Due EncoderSchedule::tick(TimePoint now, long offsetSeconds, bool automaticClock,
                                           bool monitor) {
    using namespace std::chrono;
    const std::int64_t local = floor<seconds>(now.time_since_epoch()).count() + offsetSeconds;
    // Floor division: a local time before 1970 still counts its minutes in order.
    const auto floorDiv = [](std::int64_t value, std::int64_t unit) {
        return value / unit - (value % unit < 0 ? 1 : 0);
    };
    const std::int64_t minute = floorDiv(local, 60);
    const std::int64_t hour = floorDiv(local, 3600);

    Due due;
    due.readClock = minute != minute_;
    due.setClock = automaticClock && hour_ && hour != *hour_;
    due.readOnAir = monitor && now >= onAirPausedUntil_;
    minute_ = minute;
    hour_ = hour;
    return due;
}

}  // namespace kem::encoder
