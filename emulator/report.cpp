#include "report.h"

#include <cstdio>

namespace kem::emulator {

std::string formatSeconds(double seconds) {
    char buffer[48];
    std::snprintf(buffer, sizeof buffer, "%.6f", seconds);
    return buffer;
}

std::string isoDateOfMjd(std::uint32_t mjd) {
    // H. Hinnant's civil_from_days, on days since 1970-01-01 (MJD 40587).
    constexpr long long kMjdOfUnixEpoch = 40587;
    const long long z = static_cast<long long>(mjd) - kMjdOfUnixEpoch + 719468;
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const long long doe = z - era * 146097;
    const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const long long mp = (5 * doy + 2) / 153;
    const long long day = doy - (153 * mp + 2) / 5 + 1;
    const long long month = mp < 10 ? mp + 3 : mp - 9;
    const long long year = yoe + era * 400 + (month <= 2 ? 1 : 0);
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%04lld-%02lld-%02lld", year, month, day);
    return buffer;
}

std::string formatLogLine(double stamp, std::string_view description) {
    std::string line = formatSeconds(stamp);
    line += ' ';
    line += description;
    line += '\n';
    return line;
}

std::string LogLimiter::within(double stamp, std::string_view description) {
    if (full_)
        return {};
    std::string line = formatLogLine(stamp, description);
    if (written_ + line.size() > limit_) {
        full_ = true;
        return formatLogLine(stamp, "log limit reached (" + std::to_string(limit_) +
                                        " bytes); nothing more is logged");
    }
    written_ += line.size();
    return line;
}

std::string LogLimiter::owedRepeats(double stamp) {
    const std::uint64_t owed = repeats_ > kRepeatsWritten ? repeats_ - kRepeatsWritten : 0;
    if (owed == 0)
        return {};
    return within(stamp, "(the line before repeated " + std::to_string(owed) + " more times)");
}

std::string LogLimiter::add(double stamp, std::string_view description) {
    if (description == last_ && repeats_ > 0) {
        if (++repeats_ <= kRepeatsWritten)
            return within(stamp, description);
        return {};
    }
    std::string text = owedRepeats(stamp);
    last_ = description;
    repeats_ = 1;
    text += within(stamp, description);
    return text;
}

std::string LogLimiter::finish(double stamp) {
    std::string text = owedRepeats(stamp);
    repeats_ = 0;
    return text;
}

std::string hexBytes(std::string_view bytes) {
    constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        out += kDigits[byte >> 4];
        out += kDigits[byte & 0x0F];
    }
    return out;
}

std::string formatStateFile(const EncoderState& state) {
    std::string out;
    const auto line = [&out](std::string_view key, const std::string& value) {
        out += key;
        out += '=';
        out += value;
        out += '\n';
    };
    const auto flag = [](bool value) { return std::string(value ? "1" : "0"); };
    char pi[8];
    std::snprintf(pi, sizeof pi, "0x%04X", state.pi);
    char dateWord[8];
    std::snprintf(dateWord, sizeof dateWord, "0x%04X", state.clock.dateWord);

    line("pi", pi);
    line("pty", std::to_string(state.pty));
    line("tp", flag(state.tp));
    line("ta", flag(state.ta));
    line("ms", flag(state.ms));
    line("di_stereo", flag(state.di.stereo));
    line("di_artificial_head", flag(state.di.artificialHead));
    line("di_compressed", flag(state.di.compressed));
    line("di_dynamic_pty", flag(state.di.dynamicPty));
    line("af_count", std::to_string(state.afCount));
    line("af_codes", std::to_string(state.afCodes[0]) + "," + std::to_string(state.afCodes[1]) +
                         "," + std::to_string(state.afCodes[2]));
    if (state.afList) {
        std::string list;
        for (const std::uint8_t code : *state.afList)
            list += (list.empty() ? "" : ",") + std::to_string(code);
        line("af_list", list);
    }
    if (state.staticPs)
        line("static_ps", hexBytes(*state.staticPs));
    line("pending_text", hexBytes(state.pendingText));
    line("text", hexBytes(state.onAirText));
    line("text_generation", std::to_string(state.textGeneration));
    if (state.radioText) {
        line("radio_text", hexBytes(*state.radioText));
        line("radio_text_generation", std::to_string(state.radioTextGeneration));
    }
    line("switch_time", std::to_string(state.switchTimeSeconds));
    line("chars_per_step", std::to_string(state.charsPerStep));
    line("clock_set", flag(state.clock.set));
    line("date_word", dateWord);
    line("hour", std::to_string(state.clock.hour));
    line("minute", std::to_string(state.clock.minute));
    line("offset", std::to_string(state.clock.offsetHalfHours));
    line("second", std::to_string(state.clock.second));
    line("clock_groups", flag(state.clock.groupsOn));
    if (state.rtPlus) {
        // toggle, running, then each tag's content type, start and length.
        const protocol::RtPlusTags& tags = *state.rtPlus;
        std::string value = flag(tags.toggle) + "," + flag(tags.running);
        for (const protocol::RtPlusTag& tag : tags.tags)
            value += "," + std::to_string(tag.contentType) + "," + std::to_string(tag.start) + "," +
                     std::to_string(tag.length);
        line("rt_plus", value);
        line("rt_plus_generation", std::to_string(state.rtPlusGeneration));
    }
    // The texts in UTF-8, as hex bytes like the other texts.
    if (state.longPs)
        line("long_ps", hexBytes(*state.longPs));
    if (state.ert)
        line("ert", hexBytes(*state.ert));
    line("status_queries", std::to_string(state.statusQueries));
    line("commands", std::to_string(state.commands));
    line("last_complete", formatSeconds(state.lastComplete));
    return out;
}

}  // namespace kem::emulator
