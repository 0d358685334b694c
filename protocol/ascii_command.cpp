#include "ascii_command.h"

#include <algorithm>
#include <cstdio>

#include "date_word.h"
#include "numbers.h"
#include "spaces.h"

namespace kem::protocol::ascii {
namespace {

constexpr char kControlReplacement = ' ';
// One RT+ field: two decimal digits at most.
constexpr std::size_t kRtPlusFields = 6;
constexpr int kFirstYear = 2000;
constexpr int kLastTwoDigitYear = 99;

bool isControl(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F;
}

char upper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Decimal digits only, at most `maxDigits` of them, no sign and no spaces.
std::optional<unsigned> decimal(std::string_view text, std::size_t maxDigits) {
    if (text.empty() || text.size() > maxDigits || !std::all_of(text.begin(), text.end(), isDigit))
        return std::nullopt;
    unsigned value = 0;
    for (const char c : text)
        value = value * 10 + static_cast<unsigned>(c - '0');
    return value;
}

std::optional<unsigned> decimalUpTo(std::string_view text, std::size_t maxDigits, unsigned last) {
    const auto value = decimal(text, maxDigits);
    if (!value || *value > last)
        return std::nullopt;
    return value;
}

// The parts of `text` between `separator`s, empty ones included.
std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    for (;;) {
        const auto at = text.find(separator);
        parts.push_back(text.substr(0, at));
        if (at == std::string_view::npos)
            return parts;
        text.remove_prefix(at + 1);
    }
}

std::string twoDigits(unsigned value) {
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "%02u", value % 100);
    return buffer;
}

}  // namespace

bool sameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [](char x, char y) { return upper(x) == upper(y); });
}

bool isCommandName(std::string_view name) {
    return std::any_of(kNames.begin(), kNames.end(),
                       [name](std::string_view known) { return sameName(name, known); });
}

std::optional<Command> parseLine(std::string_view line) {
    Command command;
    if (!line.empty() && line.front() == kStorePrefix) {
        command.store = true;
        line.remove_prefix(1);
    }
    const auto equals = line.find('=');
    const std::string_view name = line.substr(0, equals);
    if (name.empty())
        return std::nullopt;
    command.name.reserve(name.size());
    for (const char c : name)
        command.name.push_back(upper(c));
    if (equals != std::string_view::npos)
        command.value = std::string(line.substr(equals + 1));
    return command;
}

std::string withoutControlBytes(std::string_view text) {
    std::string out(text);
    std::replace_if(out.begin(), out.end(), isControl, kControlReplacement);
    return out;
}

std::string setLine(std::string_view name, std::string_view value) {
    std::string line(name);
    line += '=';
    line += withoutControlBytes(value);
    line += kLineEnd;
    return line;
}

std::string queryLine(std::string_view name) {
    std::string line(name);
    line += kLineEnd;
    return line;
}

std::string storeAllLine() {
    std::string line(1, kStorePrefix);
    line += kAll;
    line += kLineEnd;
    return line;
}

std::optional<Answer> answerOf(std::string_view line) {
    if (line.size() != 1)
        return std::nullopt;
    switch (line.front()) {
        case '+':
            return Answer::Done;
        case '!':
            return Answer::UnknownCommand;
        case '-':
            return Answer::BadValue;
        case '/':
            return Answer::PartlyDone;
        default:
            return std::nullopt;
    }
}

std::string answerLine(Answer answer) {
    return valueLine(std::string(1, static_cast<char>(answer)));
}

std::string valueLine(std::string_view value) {
    std::string line(value);
    line += "\r\n";
    return line;
}

std::string formatPi(std::uint16_t pi) {
    return text::fourHexDigits(pi);
}

std::optional<std::uint16_t> parsePi(std::string_view value) {
    if (value.empty() || value.size() > 4)
        return std::nullopt;
    unsigned pi = 0;
    for (const char c : value) {
        int digit = -1;
        if (isDigit(c))
            digit = c - '0';
        else if (upper(c) >= 'A' && upper(c) <= 'F')
            digit = upper(c) - 'A' + 10;
        if (digit < 0)
            return std::nullopt;
        pi = pi * 16 + static_cast<unsigned>(digit);
    }
    return static_cast<std::uint16_t>(pi);
}

std::string formatPs(std::string_view name) {
    std::string ps = withoutControlBytes(name.substr(0, kPsLength));
    ps.resize(kPsLength, ' ');
    return ps;
}

std::optional<std::string> parsePs(std::string_view value) {
    if (value.size() > kPsLength)
        return std::nullopt;
    return std::string(value);
}

std::string formatText(std::string_view text) {
    return withoutControlBytes(text.substr(0, kMaxTextLength));
}

std::optional<std::string> parseText(std::string_view value) {
    if (value.size() > kMaxTextLength)
        return std::nullopt;
    return std::string(value);
}

std::string formatFlag(bool on) {
    return on ? "1" : "0";
}

std::optional<bool> parseFlag(std::string_view value) {
    const auto flag = decimalUpTo(value, 1, 1);
    if (!flag)
        return std::nullopt;
    return *flag == 1;
}

std::string formatNumber(unsigned value) {
    return std::to_string(value);
}

std::optional<std::uint8_t> parsePty(std::string_view value) {
    const auto pty = decimalUpTo(value, 2, kLastProgrammeType);
    if (!pty)
        return std::nullopt;
    return static_cast<std::uint8_t>(*pty);
}

std::optional<DecoderIdentification> parseDi(std::string_view value) {
    const auto di = decimalUpTo(value, 2, kLastDecoderIdentification);
    if (!di)
        return std::nullopt;
    return DecoderIdentification::fromBits(static_cast<std::uint8_t>(*di));
}

std::string formatAf(std::span<const std::uint8_t> codes) {
    std::string out;
    for (const std::uint8_t code : codes) {
        if (!isFrequencyCode(code))
            continue;
        const int tenths = kAfCodeOffset + code;
        if (!out.empty())
            out += ',';
        out += std::to_string(tenths / 10) + '.' + std::to_string(tenths % 10);
    }
    return out;
}

std::optional<std::vector<std::uint8_t>> parseAf(std::string_view value) {
    std::vector<std::uint8_t> codes;
    if (text::withoutEndSpaces(value).empty())
        return codes;
    for (const std::string_view item : split(value, ',')) {
        const std::string_view frequency = text::withoutEndSpaces(item);
        const auto point = frequency.find('.');
        const auto whole = decimal(frequency.substr(0, point), 3);
        std::optional<unsigned> tenth = 0;
        if (point != std::string_view::npos)
            tenth = decimal(frequency.substr(point + 1), 1);
        if (!whole || !tenth)
            return std::nullopt;
        const auto tenths = static_cast<std::int32_t>(*whole * 10 + *tenth);
        if (tenths < kAfMinTenthsMhz || tenths > kAfMaxTenthsMhz || codes.size() == kMaxAfList)
            return std::nullopt;
        codes.push_back(static_cast<std::uint8_t>(tenths - kAfCodeOffset));
    }
    return codes;
}

std::string formatDate(const LocalDate& date) {
    return twoDigits(static_cast<unsigned>(date.day)) + '.' +
           twoDigits(static_cast<unsigned>(date.month)) + '.' +
           twoDigits(static_cast<unsigned>(date.year - kFirstYear));
}

std::optional<LocalDate> parseDate(std::string_view value) {
    const auto parts = split(value, '.');
    if (parts.size() != 3)
        return std::nullopt;
    const auto day = decimal(parts[0], 2);
    const auto month = decimalUpTo(parts[1], 2, kLastMonth);
    const auto year = decimalUpTo(parts[2], 2, kLastTwoDigitYear);
    if (!day || !month || !year || *month == 0)
        return std::nullopt;
    LocalDate date{kFirstYear + static_cast<int>(*year), static_cast<int>(*month),
                   static_cast<int>(*day)};
    if (date.day < 1 || date.day > daysInMonth(date.year, date.month))
        return std::nullopt;
    return date;
}

std::string formatTime(const LocalTime& time) {
    return twoDigits(static_cast<unsigned>(time.hour)) + ':' +
           twoDigits(static_cast<unsigned>(time.minute)) + ':' +
           twoDigits(static_cast<unsigned>(time.second));
}

std::optional<LocalTime> parseTime(std::string_view value) {
    const auto parts = split(value, ':');
    if (parts.size() != 2 && parts.size() != 3)
        return std::nullopt;
    const auto hour = decimalUpTo(parts[0], 2, kLastHour);
    const auto minute = decimalUpTo(parts[1], 2, kLastMinute);
    const auto second = parts.size() == 3 ? decimalUpTo(parts[2], 2, kLastSecond) : 0u;
    if (!hour || !minute || !second)
        return std::nullopt;
    return LocalTime{static_cast<int>(*hour), static_cast<int>(*minute), static_cast<int>(*second)};
}

std::string formatLocalOffset(int halfHours) {
    const int size = std::min(halfHours < 0 ? -halfHours : halfHours, kMaxOffsetHalfHours);
    std::string out(1, halfHours < 0 ? '-' : '+');
    out += std::to_string(size / 2);
    if (size % 2 != 0)
        out += ".5";
    return out;
}

std::optional<int> parseLocalOffset(std::string_view value) {
    int sign = 1;
    if (!value.empty() && (value.front() == '+' || value.front() == '-')) {
        sign = value.front() == '-' ? -1 : 1;
        value.remove_prefix(1);
    }
    const auto point = value.find('.');
    const auto hours = decimal(value.substr(0, point), 2);
    std::optional<unsigned> half = 0;
    if (point != std::string_view::npos) {
        const std::string_view fraction = value.substr(point + 1);
        half = fraction == "5" ? std::optional<unsigned>(1)
                               : (fraction == "0" ? std::optional<unsigned>(0) : std::nullopt);
    }
    if (!hours || !half)
        return std::nullopt;
    const int size = static_cast<int>(*hours * 2 + *half);
    if (size > kMaxOffsetHalfHours)
        return std::nullopt;
    return sign * size;
}

std::string formatRtPlus(const RtPlusTags& tags) {
    std::string out;
    for (const RtPlusTag& tag : tags.tags) {
        const bool present = tag.length != 0;
        for (const unsigned field :
             {present ? unsigned{tag.contentType} : 0u, present ? unsigned{tag.start} : 0u,
              present ? unsigned{tag.length} - 1u : 0u}) {
            if (!out.empty())
                out += ',';
            out += twoDigits(field);
        }
    }
    return out;
}

std::optional<RtPlusTags> parseRtPlus(std::string_view value) {
    const auto parts = split(value, ',');
    if (parts.size() != kRtPlusFields)
        return std::nullopt;
    RtPlusTags tags;
    for (std::size_t slot = 0; slot < tags.tags.size(); ++slot) {
        const std::uint8_t maxMarker =
            (slot == 0 ? kRtPlusMaxLength1 : kRtPlusMaxLength2) - std::uint8_t{1};
        const auto type = decimalUpTo(parts[slot * 3], 2, 63);
        const auto start = decimalUpTo(parts[slot * 3 + 1], 2, kRtPlusMaxStart);
        const auto marker = decimalUpTo(parts[slot * 3 + 2], 2, maxMarker);
        if (!type || !start || !marker)
            return std::nullopt;
        if (*type != 0)
            tags.tags[slot] =
                RtPlusTag{static_cast<std::uint8_t>(*type), static_cast<std::uint8_t>(*start),
                          static_cast<std::uint8_t>(*marker + 1)};
    }
    return tags;
}

std::optional<RtPlusRunning> parseRtPlusRunning(std::string_view value) {
    const auto running = decimalUpTo(value, 1, 2);
    if (!running)
        return std::nullopt;
    return static_cast<RtPlusRunning>(*running);
}

}  // namespace kem::protocol::ascii
