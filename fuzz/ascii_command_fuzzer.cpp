// The ASCII command set's lines and values on any input (protocol/ascii_command.h): every parser
// takes the whole input as a value and gives only what the header promises (the digits, ranges
// and lengths it names), and a value it took, formatted again, parses back to the same value.
// Values made from the input's bytes (a PI, a date, a time, an offset, AF codes, RT+ tags, a
// command's name and value) formatted and parsed back are what was made; a line made by setLine()
// is one line whatever its value holds.
//
// Input: all of it is the value given to every parser. Read again from the front as decisions:
//   2 bytes PI; date (year, month, day), time (hour, minute, second): 1 byte each; 4 bytes an
//   offset in half hours (any int, little-endian); 1 byte DI; 1 byte RT+ running;
//   RT+: 2 x (type, start, length) 1 byte each; AF: a count, then that many codes;
//   a command name's length (% 16), the name, then the rest as the command's value.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ascii_command.h"
#include "date_word.h"
#include "fuzz_input.h"

namespace {

using kem::fuzz::fail;
using kem::fuzz::FuzzInput;
using kem::fuzz::printable;
using namespace kem::protocol;
using namespace kem::protocol::ascii;

// The bound is exclusive, since the length is taken as a byte % 16: names made below run from 0 to
// 15 bytes.
constexpr std::size_t kMaxNameLength = 16;

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}
bool isHexDigit(char c) {
    return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
// The cast matters where char is signed: a byte such as 0xE9 would be negative there, so it would
// pass the test against 0x20 and count as a control byte.
bool isControl(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F;
}
bool hasControl(std::string_view text) {
    return std::any_of(text.begin(), text.end(), isControl);
}
// True for an empty text as well, so a caller that needs a number has to rule out the empty value
// itself, as checkNumbers does.
bool allDigits(std::string_view text) {
    return std::all_of(text.begin(), text.end(), isDigit);
}

// The value is made printable only once a rule has failed. It may view a temporary such as
// formatDate(date), which lives until the call returns.
void expect(bool holds, const std::string& rule, std::string_view value) {
    if (!holds)
        fail(rule + " for " + printable(value));
}

// The rule is checked in both directions: "1F" has to be taken, while "", "12345" and "0x1F" have
// to be refused. The second check compares numbers and not texts, because a short value such as
// "1F" is written back with four digits.
void checkPi(std::string_view value) {
    const auto pi = parsePi(value);
    const bool hex =
        !value.empty() && value.size() <= 4 && std::all_of(value.begin(), value.end(), isHexDigit);
    expect(pi.has_value() == hex, "parsePi takes exactly one to four hex digits", value);
    if (pi)
        expect(parsePi(formatPi(*pi)) == pi, "a PI taken, formatted, reads back", value);
}

void checkPs(std::string_view value) {
    const auto ps = parsePs(value);
    // Length is the one ground for refusal, so an empty value and one full of control bytes are
    // both taken.
    expect(ps.has_value() == (value.size() <= kPsLength), "parsePs takes up to eight", value);
    if (ps) {
        expect(*ps == value, "parsePs keeps the value", value);
        const std::string shown = formatPs(*ps);
        expect(shown.size() == kPsLength && !hasControl(shown),
               "formatPs gives eight characters without control bytes", value);
        expect(parsePs(shown) == shown, "a formatted PS reads back", value);
        // withoutControlBytes has to give one character for each byte, or this prefix would not
        // line up. With "AB" the first two characters are compared here, and the search from index
        // 2 below must find nothing but spaces. For a PS of eight the search starts at the end and
        // finds nothing.
        expect(shown.substr(0, ps->size()) == withoutControlBytes(*ps),
               "formatPs pads the PS with spaces", value);
        expect(shown.find_first_not_of(' ', ps->size()) == std::string::npos,
               "formatPs pads the PS with spaces", value);
    }
    // Here the value goes in without passing parsePs, so formatPs has to cut a text over eight by
    // itself as well as pad a short one.
    const std::string cut = formatPs(value);
    expect(cut.size() == kPsLength && !hasControl(cut), "formatPs of any text", value);
}

void checkText(std::string_view value) {
    const auto text = parseText(value);
    expect(text.has_value() == (value.size() <= kMaxTextLength), "parseText takes up to 64", value);
    if (text)
        expect(*text == value, "parseText keeps the value", value);
    // formatText gets the raw value even when parseText refused it, so the limit of 64 has to hold
    // through its own cutting.
    const std::string shown = formatText(value);
    expect(shown.size() <= kMaxTextLength && !hasControl(shown),
           "formatText gives up to 64 characters without control bytes", value);
    expect(parseText(shown) == shown, "a formatted text reads back", value);
    // Formatting twice must change nothing more: whatever the first pass cut or blanked has to be
    // in its final form already.
    expect(formatText(shown) == shown, "a formatted text formats as itself", value);
}

void checkNumbers(std::string_view value) {
    const auto flag = parseFlag(value);
    expect(flag.has_value() == (value == "0" || value == "1"), "parseFlag takes 0 or 1", value);
    if (flag)
        expect(parseFlag(formatFlag(*flag)) == flag, "a flag reads back", value);

    // Besides stating the rule, this guards the std::stoi calls below, which throw on a text
    // without digits or on a number too large. The && and || around them evaluate stoi only for
    // one or two digits. A leading zero is allowed: "07" counts as 7, while "007" is too long.
    const bool shortDecimal = !value.empty() && value.size() <= 2 && allDigits(value);
    const auto pty = parsePty(value);
    if (pty) {
        expect(shortDecimal && *pty <= kLastProgrammeType, "parsePty takes 0-31 in decimal", value);
        expect(parsePty(formatNumber(*pty)) == pty, "a PTY reads back", value);
    } else {
        // Reached on a refusal, which is right for "32" or "x" but wrong for "31" or "07".
        expect(!shortDecimal || std::stoi(std::string(value)) > kLastProgrammeType,
               "parsePty refuses only what is not 0-31", value);
    }
    const auto di = parseDi(value);
    if (di) {
        // The number itself is compared, so "09" has to give the bits of 9.
        expect(shortDecimal && std::stoi(std::string(value)) == di->bits(),
               "parseDi takes 0-15 in decimal", value);
        expect(parseDi(formatNumber(di->bits())) == di, "a DI reads back", value);
    } else {
        expect(!shortDecimal || std::stoi(std::string(value)) > 15,
               "parseDi refuses only what is not 0-15", value);
    }
    const auto running = parseRtPlusRunning(value);
    // Just the choice between taking and refusing is checked here, not which state each digit
    // stands for.
    expect(running.has_value() == (value == "0" || value == "1" || value == "2"),
           "parseRtPlusRunning takes 0, 1 or 2", value);
}

// A refusal is accepted without question; the rules below bind what was taken.
void checkAf(std::string_view value) {
    const auto codes = parseAf(value);
    if (!codes)
        return;
    expect(codes->size() <= kMaxAfList, "parseAf reads at most 25 frequencies", value);
    expect(std::all_of(codes->begin(), codes->end(), isFrequencyCode),
           "parseAf gives frequency codes only", value);
    // Whole vectors are compared, so the order of the codes and any repeats have to survive
    // formatting too.
    expect(parseAf(formatAf(*codes)) == codes, "an AF list taken, formatted, reads back", value);
}

// The three parsers see the same text independently, and each is judged only when it takes the
// value.
void checkClock(std::string_view value) {
    if (const auto date = parseDate(value)) {
        // The order of the tests counts: daysInMonth is asked only after the month is known to lie
        // in 1-12. For 2023-02-29 it gives 28, so a parser that let day 29 through would fail
        // here.
        expect(date->year >= 2000 && date->year <= 2099 && date->month >= 1 && date->month <= 12 &&
                   date->day >= 1 && date->day <= daysInMonth(date->year, date->month),
               "parseDate gives a real date of 2000-2099", value);
        expect(parseDate(formatDate(*date)) == date, "a date taken, formatted, reads back", value);
    }
    if (const auto time = parseTime(value)) {
        expect(time->hour >= 0 && time->hour <= 23 && time->minute >= 0 && time->minute <= 59 &&
                   time->second >= 0 && time->second <= 59,
               "parseTime gives a time of day", value);
        // One colon means the short form without seconds: "12:34" has to read as 12:34:00.
        if (std::count(value.begin(), value.end(), ':') == 1)
            expect(time->second == 0, "hh:mm is read as second 0", value);
        expect(parseTime(formatTime(*time)) == time, "a time taken, formatted, reads back", value);
    }
    if (const auto offset = parseLocalOffset(value)) {
        // Offsets are counted in half hours, so the 15.5 hours of the message are 31 steps either
        // way.
        expect(*offset >= -kMaxOffsetHalfHours && *offset <= kMaxOffsetHalfHours,
               "parseLocalOffset gives -15.5 to +15.5 hours", value);
        expect(parseLocalOffset(formatLocalOffset(*offset)) == offset,
               "an offset taken, formatted, reads back", value);
    }
}

void checkRtPlus(std::string_view value) {
    const auto tags = parseRtPlus(value);
    if (!tags)
        return;
    for (std::size_t slot = 0; slot < tags->tags.size(); ++slot) {
        const RtPlusTag& tag = tags->tags[slot];
        // The two slots have different length limits, so a length that fits the first tag may be
        // too long for the second.
        const std::uint8_t maxLength = slot == 0 ? kRtPlusMaxLength1 : kRtPlusMaxLength2;
        expect(tag.contentType < 64 && tag.start <= kRtPlusMaxStart && tag.length <= maxLength,
               "parseRtPlus gives tags that fit their fields", value);
        // A tag with a type needs a length above 0. With type 0 the whole tag must equal a default
        // one, so a start or length given beside type 0 may not leak through; otherwise two tags
        // that both mean "absent" would compare as different.
        expect(tag.contentType != 0 ? tag.length != 0 : tag == RtPlusTag{},
               "a tag of type 0 is read as absent", value);
    }
    expect(parseRtPlus(formatRtPlus(*tags)) == tags, "RT+ tags taken, formatted, read back", value);
}

// The line is given without its line end. The expected parts are worked out here by plain
// searching: "*ps=X=1" has the body "ps=X=1" and the name "ps", ending at the first '='. Without
// any '=' the find gives npos, and substr takes the whole body as the name.
void checkLine(std::string_view line) {
    const auto command = parseLine(line);
    const std::string_view body = line.starts_with(kStorePrefix) ? line.substr(1) : line;
    const std::string_view name = body.substr(0, body.find('='));
    // "", "*" and "=5" all leave an empty name and have to be refused.
    expect(command.has_value() == !name.empty(), "parseLine needs a name", line);
    if (command) {
        expect(command->store == line.starts_with(kStorePrefix), "'*' stores", line);
        // Only the length and the absence of small letters are checked for arbitrary lines;
        // checkMadeValues compares the full upper-case name.
        expect(command->name.size() == name.size() &&
                   std::none_of(command->name.begin(), command->name.end(),
                                [](char c) { return c >= 'a' && c <= 'z'; }),
               "the name is read in upper case", line);
        // "PS=" must give a value that is present but empty, while "PS" gives none: that
        // difference separates setting something to nothing from asking for it.
        expect(command->value.has_value() == (body.find('=') != std::string_view::npos),
               "a value only after '='", line);
    }
    const auto answer = answerOf(line);
    expect(answer.has_value() == (line == "+" || line == "!" || line == "-" || line == "/"),
           "answerOf knows the four answers alone", line);
    // Answers end in CR LF, whereas the command lines built by setLine end in a lone CR.
    if (answer)
        expect(answerLine(*answer) == std::string(line) + "\r\n", "an answer's line", line);
}

// Values made from the input's bytes, formatted and parsed back.
void checkMadeValues(FuzzInput& in) {
    const auto pi = static_cast<std::uint16_t>(in.byte() << 8 | in.byte());
    const std::string piText = formatPi(pi);
    expect(piText.size() == 4 && parsePi(piText) == pi, "a PI reads back", piText);

    LocalDate date;
    date.year = 2000 + in.byte() % 100;
    date.month = 1 + in.byte() % 12;
    // The day has to be drawn last, because its range depends on the year and month just chosen.
    // Bytes 24, 1 and 28 make 2024, February, and 1 + 28 % 29 = 29, the leap day.
    date.day = 1 + in.byte() % daysInMonth(date.year, date.month);
    expect(parseDate(formatDate(date)) == date, "a date reads back", formatDate(date));
    // Braces evaluate their items from left to right, so the bytes are used in the order hour,
    // minute, second.
    const LocalTime time{in.byte() % 24, in.byte() % 60, in.byte() % 60};
    expect(parseTime(formatTime(time)) == time, "a time reads back", formatTime(time));

    // The value is gathered unsigned, since shifting a byte into the sign bit of an int is best
    // avoided; the cast below turns four bytes of 0xFF into -1.
    std::uint32_t raw = 0;
    for (int shift = 0; shift < 32; shift += 8)
        raw |= std::uint32_t{in.byte()} << shift;
    // Any int is written as the nearer end of the range past it; one in range reads back as
    // itself.
    const auto anyOffset = static_cast<int>(raw);
    expect(parseLocalOffset(formatLocalOffset(anyOffset)) ==
               std::clamp(anyOffset, -kMaxOffsetHalfHours, kMaxOffsetHalfHours),
           "an offset past the range is written as its nearer end", formatLocalOffset(anyOffset));
    // Maps any input into the range evenly: the remainder of 63 runs from 0 to 62, so 0 gives -31,
    // 31 gives 0 and 62 gives +31. The cast has to come before the subtraction, which would
    // otherwise wrap round in unsigned arithmetic.
    const int offset = static_cast<int>(raw % (2 * kMaxOffsetHalfHours + 1)) - kMaxOffsetHalfHours;
    expect(parseLocalOffset(formatLocalOffset(offset)) == offset, "an offset reads back",
           formatLocalOffset(offset));

    const auto di = DecoderIdentification::fromBits(in.byte() % 16);
    expect(parseDi(formatNumber(di.bits())) == di, "a DI reads back", formatNumber(di.bits()));
    const bool on = in.byte() % 2 == 1;
    expect(parseFlag(formatFlag(on)) == on, "a flag reads back", formatFlag(on));

    RtPlusTags tags;
    for (std::size_t slot = 0; slot < tags.tags.size(); ++slot) {
        const std::uint8_t type = in.byte() % 64;
        const std::uint8_t start = in.byte() % (kRtPlusMaxStart + 1);
        const std::uint8_t maxLength = slot == 0 ? kRtPlusMaxLength1 : kRtPlusMaxLength2;
        const std::uint8_t length = in.byte() % (maxLength + 1);
        // A tag without a type or without a length stays at its default, since the parser would
        // not give it back as made. Its three bytes have been read all the same, so the bytes
        // after it keep their meaning.
        if (type != 0 && length != 0)
            tags.tags[slot] = RtPlusTag{type, start, length};
    }
    expect(parseRtPlus(formatRtPlus(tags)) == tags, "RT+ tags read back", formatRtPlus(tags));

    std::vector<std::uint8_t> codes;
    const std::size_t count = in.byte();
    for (std::size_t i = 0; i < count && !in.empty(); ++i)
        codes.push_back(in.byte());
    // The codes are raw bytes and may include some that are no frequency. formatAf is expected to
    // leave those out, so the text is compared with the filtered list and not with what went in.
    std::vector<std::uint8_t> frequencies;
    std::copy_if(codes.begin(), codes.end(), std::back_inserter(frequencies), isFrequencyCode);
    const std::string afText = formatAf(codes);
    // parseAf takes at most 25 frequencies, so a longer list cannot be expected to read back.
    if (frequencies.size() <= kMaxAfList)
        expect(parseAf(afText) == frequencies, "an AF list reads back", afText);

    // A command's line: one line ending in CR whatever the value holds, read back with the
    // value's control bytes as spaces.
    std::string name(in.bytes(in.byte() % kMaxNameLength));
    // A '=' inside the name would end it early when the line is read back, and a CR or LF would
    // split the line.
    std::erase_if(name, [](char c) { return c == '=' || c == '\r' || c == '\n'; });
    // A leading '*' would be read as the store mark. The loop handles several of them, and it has
    // to follow the erasing above: "=*PS" starts with '*' only once its '=' is gone.
    while (name.starts_with(kStorePrefix))
        name.erase(0, 1);
    const std::string_view value = in.rest();
    const std::string line = setLine(name, value);
    // The first line end found must be the last character, so a CR or LF inside the value cannot
    // start a second command.
    expect(line.ends_with(kLineEnd) && line.find_first_of("\r\n") == line.size() - 1,
           "setLine makes one line", line);
    // Skips the name and its '='. For the name "PS" and the value "A", TAB, "B" this is "A B" and
    // the CR; the CR is itself a control byte, so the check below leaves it off.
    const std::string_view sent = std::string_view(line).substr(name.size() + 1);
    expect(!hasControl(sent.substr(0, sent.size() - 1)), "a value's control bytes go as spaces",
           line);
    // With an empty name the line is just "=" and the value, which parseLine has to refuse, so
    // there is nothing to read back.
    if (!name.empty()) {
        std::string upperName = name;
        for (char& c : upperName)
            c = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
        // parseLine takes a line without its end, so the final CR is cut off first.
        const auto command = parseLine(std::string_view(line).substr(0, line.size() - 1));
        expect(command && !command->store && command->name == upperName &&
                   command->value == withoutControlBytes(value),
               "a command's line reads back", line);
        const std::string query = queryLine(name);
        const auto asked = parseLine(std::string_view(query).substr(0, query.size() - 1));
        expect(asked && !asked->value, "a query's line reads back as a query", query);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The input has no terminating zero and may hold zeros inside, so its size has to travel with
    // the pointer.
    const std::string_view value(reinterpret_cast<const char*>(data), size);
    checkPi(value);
    checkPs(value);
    checkText(value);
    checkNumbers(value);
    checkAf(value);
    checkClock(value);
    checkRtPlus(value);
    checkLine(value);

    FuzzInput in(data, size);
    checkMadeValues(in);
    return 0;
}
