// The emulator's ASCII decoder on any command bytes, arriving in any pieces with any pauses: it
// answers every line it ends with one line, drops a line left without its end for more than a
// second, holds nothing beyond the limits of the command set (a line of 255 characters, a PS of
// 8, texts of 64, 25 frequencies), and what it answers to a question is a value that the same
// command would take.
//
// Input, repeated to its end:
//   pause   before the piece: below 0xC0 that many milliseconds; from 0xC0 up (byte - 0xBF) x
//           50 ms, up to 3.2 s, and an odd one first asks the decoder to expire a stale line
//   length  of the piece, 0-255 bytes
//   bytes   the piece, all arriving at once
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "ascii_command.h"
#include "ascii_decoder.h"
#include "encoder_state.h"
#include "fuzz_input.h"
#include "report.h"

namespace {

using kem::fuzz::fail;
using kem::fuzz::FuzzInput;
using kem::fuzz::printable;
using namespace kem::emulator;
namespace ascii = kem::protocol::ascii;

// The two scales overlap: 0xBF is 191 ms but 0xC0 is 50 ms. Around the one-second limit, 0xD3
// gives 20 x 50 = 1000 ms and 0xD4 gives 1050 ms, so inputs can land on either side of it.
constexpr std::uint8_t kLongPause = 0xC0;
constexpr std::int64_t kLongPauseStepMicroseconds = 50'000;
constexpr double kClockStart = 86'400.0;
// An event's description quotes at most one line (four characters for an escaped byte).
constexpr std::size_t kMaxDescription = 4 * ascii::kMaxLineLength + 256;

// Where the line under way stands, from the bytes alone.
struct LineModel {
    // Set by the first byte that is no line end; a CR or LF on its own does not open a line.
    bool inLine = false;
    // Counts every byte of the line, also those past the limit that text no longer keeps, so that
    // a line too long can still be told from one of exactly 255.
    std::size_t length = 0;
    std::string text;  // its first kMaxLineLength bytes
    double lastByteAt = 0.0;

    // The comparison is strict: a byte arriving exactly kResyncSeconds after the last one still
    // belongs to the line.
    bool stale(double now) const {
        return inLine && now - lastByteAt > AsciiDecoder::kResyncSeconds;
    }
    // lastByteAt can stay as it is, because stale() looks at inLine first and the next byte sets
    // the time again.
    void reset() {
        inLine = false;
        length = 0;
        text.clear();
    }
};

void checkEvent(double now, const DecoderEvent& event) {
    if (event.description.empty() || event.description.size() > kMaxDescription)
        fail("an event's description of " + std::to_string(event.description.size()) + " bytes");
    const std::string line = formatLogLine(now, event.description);
    // The first newline has to be the last character, so a raw LF quoted from the input would be
    // caught.
    if (line.find('\n') != line.size() - 1)
        fail("an event's log line spans lines: " + printable(line));
}

// Folds only the first argument, so the name must be in upper case already. The sizes are compared
// first because std::equal reads as many characters of the name as the line has.
bool upperIs(std::string_view line, std::string_view name) {
    return line.size() == name.size() &&
           std::equal(line.begin(), line.end(), name.begin(), [](char a, char b) {
               return (a >= 'a' && a <= 'z' ? static_cast<char>(a - 'a' + 'A') : a) == b;
           });
}

// A question's answer is a value the same command takes.
void checkAnswer(std::string_view name, const std::string& value) {
    // Starts as true, so a name that matches none of the branches below passes without a judgement
    // on its value.
    bool takes = true;
    if (upperIs(name, ascii::kPi))
        takes = ascii::parsePi(value).has_value();
    else if (upperIs(name, ascii::kPs))
        takes = ascii::parsePs(value).has_value();
    else if (upperIs(name, ascii::kDynamicPs) || upperIs(name, ascii::kDynamicPsAlias) ||
             upperIs(name, ascii::kRadioText) || upperIs(name, ascii::kRadioTextAlias))
        takes = ascii::parseText(value).has_value();
    else if (upperIs(name, ascii::kPty))
        takes = ascii::parsePty(value).has_value();
    else if (upperIs(name, ascii::kTp) || upperIs(name, ascii::kTa) || upperIs(name, ascii::kMs) ||
             upperIs(name, ascii::kClockTime))
        takes = ascii::parseFlag(value).has_value();
    else if (upperIs(name, ascii::kDi))
        takes = ascii::parseDi(value).has_value();
    else if (upperIs(name, ascii::kAf))
        takes = ascii::parseAf(value).has_value();
    else if (upperIs(name, ascii::kTime))
        takes = ascii::parseTime(value).has_value();
    else if (upperIs(name, ascii::kDate))
        takes = ascii::parseDate(value).has_value();
    else if (upperIs(name, ascii::kLocalOffset))
        takes = ascii::parseLocalOffset(value).has_value();
    else if (upperIs(name, ascii::kRtPlus))
        takes = ascii::parseRtPlus(value).has_value();
    else if (upperIs(name, ascii::kRtPlusRunning))
        takes = ascii::parseRtPlusRunning(value).has_value();
    if (!takes)
        fail("the answer to " + printable(name) + " is " + printable(value) +
             ", which the command refuses");
}

// The line's answer: one line; a value only to a question; '-' for a line too long.
void checkReply(const LineModel& line, const std::vector<std::uint8_t>& frame) {
    const std::string reply(frame.begin(), frame.end());
    // Finding the first CR or LF at size - 2 shows that the closing pair is the only line end. The
    // limit of 255 applies to the text, hence the 2 added for CR LF.
    if (!reply.ends_with("\r\n") || reply.find_first_of("\r\n") != reply.size() - 2 ||
        reply.size() > ascii::kMaxLineLength + 2)
        fail("a reply that is not one line: " + printable(reply));
    const std::string value = reply.substr(0, reply.size() - 2);
    // This has to come before any use of line.text, which holds just the first 255 bytes of such a
    // line. A line of 255 goes on to the checks below; one of 256 must get '-'.
    if (line.length > ascii::kMaxLineLength) {
        if (value != "-")
            fail("a line of " + std::to_string(line.length) + " bytes answered " +
                 printable(value));
        return;
    }
    // One of the four answers may follow a command or a question alike. Anything else is a value,
    // and so needs a question behind it.
    if (ascii::answerOf(value))
        return;
    // A question has neither the store mark nor a '=', which means its whole text is the name
    // handed to checkAnswer.
    const bool question =
        !line.text.starts_with(ascii::kStorePrefix) && line.text.find('=') == std::string::npos;
    if (!question)
        fail("a value " + printable(value) + " answers " + printable(line.text));
    checkAnswer(line.text, value);
}

void checkState(const EncoderState& state) {
    // An absent text counts as within the limit.
    const auto longer = [](const std::optional<std::string>& text, std::size_t most) {
        return text && text->size() > most;
    };
    if (longer(state.staticPs, kPsLength) || longer(state.radioText, kMaxTextLength) ||
        state.onAirText.size() > kMaxTextLength || state.pendingText.size() > kMaxTextLength)
        fail("a text longer than the command set holds");
    if (state.afList &&
        (state.afList->size() > kMaxAfList ||
         !std::all_of(state.afList->begin(), state.afList->end(), kem::protocol::isFrequencyCode)))
        fail("an AF list beyond 25 frequencies, or with a code that is none");
    if (state.pty > kem::protocol::kLastProgrammeType)
        fail("a PTY beyond 31");
    const ClockState& clock = state.clock;
    // The clock's fields are judged only once it has been set.
    if (clock.set && (clock.hour > 23 || clock.minute > 59 || clock.second > 59 ||
                      clock.offsetHalfHours < -ascii::kMaxOffsetHalfHours ||
                      clock.offsetHalfHours > ascii::kMaxOffsetHalfHours))
        fail("a clock beyond a day's time or the offset's range");
    if (state.rtPlus) {
        for (std::size_t slot = 0; slot < state.rtPlus->tags.size(); ++slot) {
            const auto& tag = state.rtPlus->tags[slot];
            const std::uint8_t most =
                slot == 0 ? kem::protocol::kRtPlusMaxLength1 : kem::protocol::kRtPlusMaxLength2;
            if (tag.contentType >= 64 || tag.start > kem::protocol::kRtPlusMaxStart ||
                tag.length > most)
                fail("an RT+ tag beyond its field");
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzInput in(data, size);
    AsciiDecoder decoder;
    LineModel line;
    // Time is summed in whole microseconds and turned into seconds afresh for each piece, so
    // rounding errors do not build up over a long input.
    std::int64_t elapsed = 0;
    while (!in.empty()) {
        const std::uint8_t pause = in.byte();
        // A piece holds at most 255 bytes, so a line over the limit has to be built from more than
        // one piece.
        const std::string_view piece = in.bytes(in.byte());
        elapsed += pause < kLongPause ? pause * std::int64_t{1000}
                                      : (pause - kLongPause + 1) * kLongPauseStepMicroseconds;
        const double now = kClockStart + static_cast<double>(elapsed) / 1e6;

        // Only odd long pauses ask for expiry. After an even one the stale line is still there,
        // and feed() has to drop it when the next byte comes, so both ways of dropping are
        // exercised.
        if (pause >= kLongPause && pause % 2 == 1) {
            const std::optional<DecoderEvent> dropped = decoder.expire(now);
            if (dropped.has_value() != line.stale(now))
                fail("expire drops a line only when one is left over a second");
            if (dropped) {
                checkEvent(now, *dropped);
                // The model must forget the line too, or the next byte would be expected to drop
                // it a second time.
                line.reset();
            }
        }
        for (const char c : piece) {
            const auto byte = static_cast<std::uint8_t>(c);
            // Has to be taken before lastByteAt moves to now. Since all bytes of a piece share one
            // time, only its first byte can find a stale line.
            const bool stale = line.stale(now);
            const FeedResult result = decoder.feed(byte, now);
            std::size_t expected = 0;
            // Clearing the model before the test for a line end keeps the count at one. After "PS"
            // and a pause of 1050 ms, a CR drops the old line but ends none, so one event is due
            // and no answer.
            if (stale) {
                line.reset();
                ++expected;
            }
            const bool ends = byte == '\r' || byte == '\n';
            // In CR LF the CR ends the line and the LF finds none open, so the LF brings no event.
            if (ends && line.inLine)
                ++expected;
            if (result.events.size() != expected)
                fail(std::to_string(result.events.size()) + " events where " +
                     std::to_string(expected) + " were due");
            // The count was compared first, so a stale line has its one event here for front() to
            // read.
            if (stale && result.events.front().kind != EventKind::Dropped)
                fail("a stale line not dropped");
            for (const DecoderEvent& event : result.events)
                checkEvent(now, event);
            if (ends && line.inLine) {
                if (result.events.back().kind != EventKind::Completed || result.frame.empty())
                    fail("a line ended without its answer: " + printable(line.text));
                // The reply is checked against the line that caused it, so this must precede the
                // reset.
                checkReply(line, result.frame);
                line.reset();
            } else {
                if (!result.frame.empty() || result.reply)
                    fail("an answer without a line ended");
                if (!ends) {
                    line.inLine = true;
                    ++line.length;
                    // Text stops growing at the limit while length goes on, which keeps the model
                    // small on endless lines.
                    if (line.text.size() < ascii::kMaxLineLength)
                        line.text.push_back(c);
                }
            }
            line.lastByteAt = now;
            // Each byte of an open line pushes the deadline forward, and with no line open there
            // is none. The doubles are compared exactly, so the decoder has to arrive at the very
            // same sum.
            const std::optional<double> deadline =
                line.inLine ? std::optional(line.lastByteAt + AsciiDecoder::kResyncSeconds)
                            : std::nullopt;
            if (decoder.resyncDeadline() != deadline)
                fail("the resynchronisation deadline differs from the line's");
            // Checked after each byte, so a limit broken for just a moment in the middle of a
            // piece is seen as well.
            checkState(decoder.state());
        }
    }

    const std::string stateFile = formatStateFile(decoder.state());
    for (std::size_t start = 0; start < stateFile.size();) {
        const std::size_t end = stateFile.find('\n', start);
        // A '=' found at or past the newline belongs to a later line, and npos is larger than any
        // position, so both mean that this line has no key. An empty line fails in the same way,
        // as does a last line without its newline.
        if (end == std::string::npos || stateFile.find('=', start) >= end)
            fail("a state file line without key=value: " + stateFile.substr(start));
        start = end + 1;
    }
    return 0;
}
