#include "ascii_decoder.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "date_word.h"

namespace kem::emulator {
namespace {

namespace ascii = protocol::ascii;
using ascii::Answer;

constexpr int kMinutesPerDay = 24 * 60;
constexpr int kSecondsPerDay = kMinutesPerDay * 60;
constexpr int kMinutesPerHalfHour = 30;

bool named(const std::string& name, std::string_view first, std::string_view alias = {}) {
    return name == first || (!alias.empty() && name == alias);
}

}  // namespace

AsciiDecoder::AsciiDecoder(bool echo) : echo_(echo) {
    // The PS and the RadioText stand apart from the dynamic PS text: empty until set.
    state_.staticPs = std::string();
    state_.radioText = std::string();
}

FeedResult AsciiDecoder::feed(std::uint8_t byte, double now) {
    FeedResult result;
    if (auto dropped = expire(now))
        result.events.push_back(std::move(*dropped));
    lastByteAt_ = now;
    // A terminal's echo: each byte as it came, line ends included, before the line's answer;
    // ECHO=0 itself is still echoed.
    if (echo_)
        result.echo.push_back(byte);
    if (byte == '\r' || byte == '\n') {
        // CR, CR LF and LF each end one line; the LF of a CR LF ends none.
        if (inLine_)
            take(now, result);
        return result;
    }
    inLine_ = true;
    if (line_.size() < ascii::kMaxLineLength)
        line_.push_back(static_cast<char>(byte));
    else
        overlong_ = true;
    return result;
}

std::optional<DecoderEvent> AsciiDecoder::expire(double now) {
    if (!inLine_ || !(now - lastByteAt_ > kResyncSeconds))
        return std::nullopt;
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "DROPPED incomplete ASCII line after %.1f s",
                  now - lastByteAt_);
    const std::uint8_t first = line_.empty() ? 0 : static_cast<std::uint8_t>(line_.front());
    line_.clear();
    overlong_ = false;
    inLine_ = false;
    return DecoderEvent{EventKind::Dropped, first, buffer};
}

std::optional<double> AsciiDecoder::resyncDeadline() const {
    if (!inLine_)
        return std::nullopt;
    return lastByteAt_ + kResyncSeconds;
}

void AsciiDecoder::take(double now, FeedResult& result) {
    const std::string line = std::move(line_);
    const bool overlong = overlong_;
    line_.clear();
    overlong_ = false;
    inLine_ = false;
    ++state_.commands;
    state_.lastComplete = now;

    std::string description;
    Reply reply;
    if (overlong) {
        reply.answer = Answer::BadValue;
        description =
            "ASCII line over " + std::to_string(ascii::kMaxLineLength) + " characters, dropped";
    } else if (const auto command = ascii::parseLine(line)) {
        reply = apply(*command, now, description);
    } else {
        reply.answer = Answer::UnknownCommand;
        description = "ASCII " + quoteText(line);
    }
    std::string answer;
    if (reply.value) {
        answer = ascii::valueLine(*reply.value);
        description += " -> " + quoteText(*reply.value);
    } else {
        answer = ascii::answerLine(reply.answer);
        description += " " + std::string(1, static_cast<char>(reply.answer));
    }
    const std::uint8_t first = line.empty() ? 0 : static_cast<std::uint8_t>(line.front());
    result.events.push_back({EventKind::Completed, first, std::move(description)});
    result.frame.assign(answer.begin(), answer.end());
}

AsciiDecoder::Reply AsciiDecoder::apply(const ascii::Command& command, double now,
                                        std::string& description) {
    description = std::string("ASCII ") + (command.store ? "*" : "") + command.name;
    if (command.value)
        description += "=" + quoteText(*command.value);
    if (command.name == ascii::kAll) {
        // Only as *ALL: the emulator keeps no memory across runs, so storing changes nothing.
        if (command.store && !command.value)
            return {};
        return {Answer::UnknownCommand, std::nullopt};
    }
    if (!command.value) {
        std::optional<std::string> value = query(command.name, now);
        if (!value)
            return {Answer::UnknownCommand, std::nullopt};
        // *NAME stores the value held: done, nothing to show.
        if (command.store)
            return {};
        return {Answer::Done, std::move(value)};
    }
    return set(command.name, *command.value, now);
}

AsciiDecoder::Reply AsciiDecoder::set(const std::string& name, const std::string& value,
                                      double now) {
    const Reply done{};
    const Reply bad{Answer::BadValue, std::nullopt};
    if (named(name, ascii::kPi)) {
        const auto pi = ascii::parsePi(value);
        if (!pi)
            return bad;
        state_.pi = *pi;
    } else if (named(name, ascii::kPs)) {
        const auto ps = ascii::parsePs(value);
        if (!ps)
            return bad;
        ps_ = *ps;
        showPs();
    } else if (named(name, ascii::kDynamicPs, ascii::kDynamicPsAlias)) {
        const auto text = ascii::parseText(value);
        if (!text)
            return bad;
        state_.pendingText = *text;
        state_.onAirText = *text;
        ++state_.textGeneration;
        showPs();
    } else if (named(name, ascii::kRadioText, ascii::kRadioTextAlias)) {
        const auto text = ascii::parseText(value);
        if (!text)
            return bad;
        state_.radioText = *text;
        ++state_.radioTextGeneration;
    } else if (named(name, ascii::kPty)) {
        const auto pty = ascii::parsePty(value);
        if (!pty)
            return bad;
        state_.pty = *pty;
    } else if (named(name, ascii::kTp) || named(name, ascii::kTa) || named(name, ascii::kMs) ||
               named(name, ascii::kClockTime)) {
        const auto on = ascii::parseFlag(value);
        if (!on)
            return bad;
        bool& flag = named(name, ascii::kTp)   ? state_.tp
                     : named(name, ascii::kTa) ? state_.ta
                     : named(name, ascii::kMs) ? state_.ms
                                               : state_.clock.groupsOn;
        flag = *on;
    } else if (named(name, ascii::kDi)) {
        const auto di = ascii::parseDi(value);
        if (!di)
            return bad;
        state_.di = *di;
    } else if (named(name, ascii::kAf)) {
        auto codes = ascii::parseAf(value);
        if (!codes)
            return bad;
        state_.afList = std::move(*codes);
    } else if (named(name, ascii::kTime)) {
        const auto time = ascii::parseTime(value);
        if (!time || !setClock(date_, *time, offsetHalfHours_, now))
            return bad;
    } else if (named(name, ascii::kDate)) {
        const auto date = ascii::parseDate(value);
        if (!date)
            return bad;
        if (timeSet_) {
            ascii::LocalDate today;
            ascii::LocalTime time;
            localNow(now, today, time);
            if (!setClock(*date, time, offsetHalfHours_, now))
                return bad;
        }
        date_ = *date;
    } else if (named(name, ascii::kLocalOffset)) {
        const auto offset = ascii::parseLocalOffset(value);
        if (!offset)
            return bad;
        if (timeSet_) {
            ascii::LocalDate date;
            ascii::LocalTime time;
            localNow(now, date, time);
            if (!setClock(date, time, *offset, now))
                return bad;
        }
        offsetHalfHours_ = *offset;
    } else if (named(name, ascii::kEcho)) {
        const auto on = ascii::parseFlag(value);
        if (!on)
            return bad;
        echo_ = *on;
    } else if (named(name, ascii::kRtPlus)) {
        auto tags = ascii::parseRtPlus(value);
        if (!tags)
            return bad;
        // Each new set of tags is a new item: the toggle changes, and the item runs while a
        // tag is there.
        rtPlusToggle_ = !rtPlusToggle_;
        tags->toggle = rtPlusToggle_;
        tags->running = tags->tags[0].length != 0 || tags->tags[1].length != 0;
        state_.rtPlus = *tags;
        ++state_.rtPlusGeneration;
    } else if (named(name, ascii::kLongPs) || named(name, ascii::kErt)) {
        const bool longPs = named(name, ascii::kLongPs);
        std::string text =
            ascii::parseUtf8Text(value, longPs ? protocol::kLongPsBytes : protocol::kErtBytes);
        std::optional<std::string>& held = longPs ? state_.longPs : state_.ert;
        held.reset();
        if (!text.empty())
            held = std::move(text);
        ++(longPs ? state_.longPsGeneration : state_.ertGeneration);
    } else if (named(name, ascii::kRtPlusRunning)) {
        const auto running = ascii::parseRtPlusRunning(value);
        if (!running)
            return bad;
        if (*running == ascii::RtPlusRunning::Off) {
            state_.rtPlus.reset();
            ++state_.rtPlusGeneration;
        } else if (state_.rtPlus) {
            state_.rtPlus->running = *running == ascii::RtPlusRunning::Running;
            ++state_.rtPlusGeneration;
        }
    } else {
        return {Answer::UnknownCommand, std::nullopt};
    }
    return done;
}

std::optional<std::string> AsciiDecoder::query(const std::string& name, double now) const {
    if (named(name, ascii::kPi))
        return ascii::formatPi(state_.pi);
    if (named(name, ascii::kPs))
        return ascii::formatPs(ps_);
    if (named(name, ascii::kDynamicPs, ascii::kDynamicPsAlias))
        return state_.onAirText;
    if (named(name, ascii::kRadioText, ascii::kRadioTextAlias))
        return state_.radioText.value_or(std::string());
    if (named(name, ascii::kPty))
        return ascii::formatNumber(state_.pty);
    if (named(name, ascii::kTp))
        return ascii::formatFlag(state_.tp);
    if (named(name, ascii::kTa))
        return ascii::formatFlag(state_.ta);
    if (named(name, ascii::kMs))
        return ascii::formatFlag(state_.ms);
    if (named(name, ascii::kClockTime))
        return ascii::formatFlag(state_.clock.groupsOn);
    if (named(name, ascii::kDi))
        return ascii::formatNumber(state_.di.bits());
    if (named(name, ascii::kAf)) {
        if (state_.afList)
            return ascii::formatAf(*state_.afList);
        return ascii::formatAf(
            std::span(state_.afCodes)
                .first(std::min<std::size_t>(state_.afCount, state_.afCodes.size())));
    }
    if (named(name, ascii::kTime) || named(name, ascii::kDate)) {
        ascii::LocalDate date;
        ascii::LocalTime time;
        localNow(now, date, time);
        return named(name, ascii::kTime) ? ascii::formatTime(time) : ascii::formatDate(date);
    }
    if (named(name, ascii::kLocalOffset))
        return ascii::formatLocalOffset(offsetHalfHours_);
    if (named(name, ascii::kEcho))
        return ascii::formatFlag(echo_);
    if (named(name, ascii::kRtPlus))
        return ascii::formatRtPlus(state_.rtPlus.value_or(protocol::RtPlusTags{}));
    if (named(name, ascii::kVersion))
        return std::string(firmwareVersion());
    if (named(name, ascii::kOnAirPs))
        return onAirPs();
    if (named(name, ascii::kLongPs))
        return state_.longPs.value_or(std::string());
    if (named(name, ascii::kErt))
        return state_.ert.value_or(std::string());
    if (named(name, ascii::kRtPlusRunning))
        return ascii::formatNumber(!state_.rtPlus ? 2u : state_.rtPlus->running ? 1u : 0u);
    return std::nullopt;
}

void AsciiDecoder::showPs() {
    if (state_.onAirText.empty())
        state_.staticPs = ps_;
    else
        state_.staticPs.reset();
}

bool AsciiDecoder::setClock(const ascii::LocalDate& date, const ascii::LocalTime& time,
                            int offsetHalfHours, double now) {
    const std::int64_t minutes =
        std::int64_t{protocol::modifiedJulianDay(date.year, date.month, date.day)} *
            kMinutesPerDay +
        time.hour * 60 + time.minute - offsetHalfHours * kMinutesPerHalfHour;
    const std::int64_t mjd = minutes / kMinutesPerDay;
    if (mjd < protocol::kFirstWordMjd || mjd > protocol::kLastWordMjd)
        return false;
    const auto minuteOfDay = static_cast<int>(minutes % kMinutesPerDay);
    ClockState& clock = state_.clock;
    clock.set = true;
    clock.dateWord = protocol::dateWord(static_cast<std::int32_t>(mjd));
    clock.hour = static_cast<std::uint8_t>(minuteOfDay / 60);
    clock.minute = static_cast<std::uint8_t>(minuteOfDay % 60);
    clock.second = static_cast<std::uint8_t>(time.second);
    clock.offsetHalfHours = static_cast<std::int8_t>(offsetHalfHours);
    clock.setAt = now;
    ++clock.sets;
    date_ = date;
    time_ = time;
    offsetHalfHours_ = offsetHalfHours;
    timeSet_ = true;
    clockSetAt_ = now;
    return true;
}

void AsciiDecoder::localNow(double now, ascii::LocalDate& date, ascii::LocalTime& time) const {
    date = date_;
    time = time_;
    if (!timeSet_)
        return;
    const auto elapsed = static_cast<std::int64_t>(std::floor(std::max(0.0, now - clockSetAt_)));
    const std::int64_t seconds = time_.hour * 3600 + time_.minute * 60 + time_.second + elapsed;
    const auto mjd = static_cast<std::uint32_t>(
        protocol::modifiedJulianDay(date_.year, date_.month, date_.day) + seconds / kSecondsPerDay);
    const protocol::CalendarDate day = protocol::calendarDateOfMjd(mjd);
    date = {day.year, day.month, day.day};
    const auto second = static_cast<int>(seconds % kSecondsPerDay);
    time = {second / 3600, second / 60 % 60, second % 60};
}

}  // namespace kem::emulator
