// The line-based ASCII command set of the most widespread family of RDS encoders and its clones
// (rds_dll/PROTOCOL.md, "ASCII"): one command a line, `NAME=value` sets, a bare `NAME` asks, a
// leading `*` also stores to non-volatile memory, and the encoder answers each command with one
// character. The command names, the answers and how every value is written and read, shared by
// the encoder library and the emulator.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "rds.h"
#include "rt_plus.h"

namespace kem::protocol::ascii {

// A command line ends with CR; the encoder takes CR LF and a bare LF as well.
inline constexpr char kLineEnd = '\r';
// Longer lines are no command of this set: the encoder answers kBadValue and drops them.
inline constexpr std::size_t kMaxLineLength = 255;
// The store prefix: `*PI=C201` sets the PI and stores it.
inline constexpr char kStorePrefix = '*';

// The encoder's answer to a command, a line of one character.
enum class Answer : char {
    Done = '+',
    UnknownCommand = '!',
    BadValue = '-',
    PartlyDone = '/',
};

// The names this product sends or the emulator answers. Names are not case-sensitive; these
// are the upper-case forms that go on the wire.
inline constexpr std::string_view kPi = "PI";
inline constexpr std::string_view kPs = "PS";
inline constexpr std::string_view kDynamicPs = "DPS1";
inline constexpr std::string_view kDynamicPsAlias = "DPS";  // what playout systems send
inline constexpr std::string_view kRadioText = "RT1";
inline constexpr std::string_view kRadioTextAlias = "TEXT";  // what playout systems send
inline constexpr std::string_view kPty = "PTY";
inline constexpr std::string_view kTp = "TP";
inline constexpr std::string_view kTa = "TA";
inline constexpr std::string_view kMs = "MS";
inline constexpr std::string_view kDi = "DI";
inline constexpr std::string_view kAf = "AF";
inline constexpr std::string_view kClockTime = "CT";  // 4A groups on (1) or off (0)
inline constexpr std::string_view kTime = "TIME";     // local time
inline constexpr std::string_view kDate = "DATE";     // local date
inline constexpr std::string_view kLocalOffset = "LTO";
inline constexpr std::string_view kRtPlus = "RTP";
inline constexpr std::string_view kRtPlusRunning = "RTPRUN";
// Texts in UTF-8 beside the Latin ones (protocol/utf8_texts.h), as rds95 and MiniRDS name them.
inline constexpr std::string_view kLongPs = "LPS";
inline constexpr std::string_view kErt = "ERT";
inline constexpr std::string_view kAll = "ALL";  // only as `*ALL`: store everything
// The terminal echo, 0 or 1: with it on, the encoder sends every byte back as it takes it.
inline constexpr std::string_view kEcho = "ECHO";
// Questions only: the firmware's version, and the PS sent now (the window of a dynamic PS).
inline constexpr std::string_view kVersion = "VER";
inline constexpr std::string_view kOnAirPs = "PSW";
// Every name above: a line `NAME=value` with one of them answers that name's question.
inline constexpr std::array kNames{
    kPi,        kPs,
    kDynamicPs, kDynamicPsAlias,
    kRadioText, kRadioTextAlias,
    kPty,       kTp,
    kTa,        kMs,
    kDi,        kAf,
    kClockTime, kTime,
    kDate,      kLocalOffset,
    kRtPlus,    kRtPlusRunning,
    kLongPs,    kErt,
    kAll,       kVersion,
    kOnAirPs,
};

// Whether two names are one: names are not case-sensitive (ASCII letters only).
[[nodiscard]] bool sameName(std::string_view a, std::string_view b);
// Whether `name` is one of kNames, in any case.
[[nodiscard]] bool isCommandName(std::string_view name);

// One command line as the encoder reads it.
struct Command {
    bool store = false;                // a leading '*'
    std::string name;                  // upper case
    std::optional<std::string> value;  // after '='; none for a bare name (a query)

    friend bool operator==(const Command&, const Command&) = default;
};

// The command of one line without its line end: nothing for a line without a name (empty, or
// only '*' or '=').
[[nodiscard]] std::optional<Command> parseLine(std::string_view line);

// Lines to send, each ended by kLineEnd. A value's control bytes (CR, LF and the rest below
// 0x20, and 0x7F) go as spaces, so that no value can end its line early and start another
// command.
[[nodiscard]] std::string setLine(std::string_view name, std::string_view value);
[[nodiscard]] std::string queryLine(std::string_view name);
[[nodiscard]] std::string storeAllLine();
// `text` with its control bytes as spaces.
[[nodiscard]] std::string withoutControlBytes(std::string_view text);

// The answer a line carries, when it is one of the four; nothing for anything else (an echo of
// the command, a value).
[[nodiscard]] std::optional<Answer> answerOf(std::string_view line);
// The encoder's line for an answer or a value: CR LF after it.
[[nodiscard]] std::string answerLine(Answer answer);
[[nodiscard]] std::string valueLine(std::string_view value);

// Values, written as the encoder shows them and read as it takes them. Each parse gives nothing
// for a value the encoder refuses with kBadValue.

// PI: four hexadecimal digits ("C201"); one to four digits are read.
[[nodiscard]] std::string formatPi(std::uint16_t pi);
[[nodiscard]] std::optional<std::uint16_t> parsePi(std::string_view value);

// PS: eight characters, padded with spaces; up to eight are read.
[[nodiscard]] std::string formatPs(std::string_view name);
[[nodiscard]] std::optional<std::string> parsePs(std::string_view value);

// RadioText and the dynamic PS text: up to 64 characters, control bytes as spaces.
[[nodiscard]] std::string formatText(std::string_view text);
[[nodiscard]] std::optional<std::string> parseText(std::string_view value);

// LPS and ERT: UTF-8, up to `room` bytes (protocol::kLongPsBytes, kErtBytes), control bytes
// as spaces. A longer value is cut where a character ends, as the encoders cut it; an empty one
// ends the text.
[[nodiscard]] std::string formatUtf8Text(std::string_view text, std::size_t room);
[[nodiscard]] std::string parseUtf8Text(std::string_view value, std::size_t room);

// TP, TA, MS, CT: 0 or 1.
[[nodiscard]] std::string formatFlag(bool on);
[[nodiscard]] std::optional<bool> parseFlag(std::string_view value);

// PTY 0-31 and DI 0-15 (bit 0 stereo, 1 artificial head, 2 compressed, 3 dynamic PTY), decimal.
[[nodiscard]] std::string formatNumber(unsigned value);
[[nodiscard]] std::optional<std::uint8_t> parsePty(std::string_view value);
[[nodiscard]] std::optional<DecoderIdentification> parseDi(std::string_view value);

// AF: the frequencies in MHz with one decimal, comma-separated ("87.6,101.5"), from AF codes
// 1-204; an empty value clears the list. Up to kMaxAfList frequencies in 87.6-107.9 MHz are
// read into their codes.
[[nodiscard]] std::string formatAf(std::span<const std::uint8_t> codes);
[[nodiscard]] std::optional<std::vector<std::uint8_t>> parseAf(std::string_view value);

// The clock as the encoder keeps it: local date and time, and the local offset.
struct LocalDate {
    int year = 2000;  // 2000-2099: the wire carries two digits
    int month = 1;
    int day = 1;
    friend bool operator==(const LocalDate&, const LocalDate&) = default;
};
struct LocalTime {
    int hour = 0;
    int minute = 0;
    int second = 0;
    friend bool operator==(const LocalTime&, const LocalTime&) = default;
};
// DATE: dd.mm.yy.
[[nodiscard]] std::string formatDate(const LocalDate& date);
[[nodiscard]] std::optional<LocalDate> parseDate(std::string_view value);
// TIME: hh:mm:ss; hh:mm is read as second 0.
[[nodiscard]] std::string formatTime(const LocalTime& time);
[[nodiscard]] std::optional<LocalTime> parseTime(std::string_view value);
// LTO: signed hours, ".5" for a half hour ("+3", "-3.5", "+5.5", "0"); -15.5 to +15.5, the
// 4A group's range of 31 half hours. An offset past that range is written as its nearer end.
inline constexpr int kMaxOffsetHalfHours = 31;
[[nodiscard]] std::string formatLocalOffset(int halfHours);
[[nodiscard]] std::optional<int> parseLocalOffset(std::string_view value);

// RTP: six two-digit numbers "type1,start1,length1,type2,start2,length2"; the lengths are
// characters minus one, as the 11A group carries them. An absent tag (length 0) goes as
// "00,00,00"; a tag of type 0 is read as absent. The toggle and the running bit are not part
// of it: the encoder changes the toggle with each RTP, and RTPRUN sets the running bit.
[[nodiscard]] std::string formatRtPlus(const RtPlusTags& tags);
[[nodiscard]] std::optional<RtPlusTags> parseRtPlus(std::string_view value);

// RTPRUN: 0 the text carries no RT+ items now, 1 it does, 2 RT+ off.
enum class RtPlusRunning : std::uint8_t { Stopped = 0, Running = 1, Off = 2 };
[[nodiscard]] std::optional<RtPlusRunning> parseRtPlusRunning(std::string_view value);

}  // namespace kem::protocol::ascii
