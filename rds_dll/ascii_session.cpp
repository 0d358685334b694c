// The ASCII command set (rds_dll/PROTOCOL.md, "ASCII"): each call becomes one or more command
// lines, and each line waits for the encoder's one-character answer (or a question's value)
// before the next goes out. One AnswerReader reads the encoder's lines for the whole connection,
// and a line left unanswered drains the line and ends the call, so that no answer is taken for
// another line's.
// The byte-wise calls of the library's own protocol (command byte, then data bytes) are paired
// here, as the UECP session pairs them.
#include <algorithm>
#include <array>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "answer_reader.h"
#include "ascii_command.h"
#include "byte_pairs.h"
#include "byte_protocol.h"
#include "date_word.h"
#include "encoder_session.h"
#include "utf8_texts.h"

namespace kem::rds {
namespace {

namespace ascii = protocol::ascii;
using protocol::Command;

using Clock = std::chrono::steady_clock;

constexpr std::chrono::milliseconds kGreetingTimeout{250};
constexpr std::chrono::milliseconds kAnswerTimeout{500};
constexpr int kMinutesPerDay = 24 * 60;
constexpr int kMinutesPerHalfHour = 30;
constexpr int kFirstTwoDigitYear = 2000;
constexpr int kLastTwoDigitYear = 2099;

enum class Outcome : std::uint8_t { Done, Refused, NoAnswer, WriteFailed };

// After a question or command left unanswered, what the encoder still sends (its late answer)
// is read away until the line has been quiet this long, and for this long at most; the call
// then ends, so that a late answer is never taken for the next question's. An answer that comes
// up to 300 ms after its own wait (a busy encoder, a device server's buffering) is read away;
// a silent encoder costs its wait and the quiet, 0.8 s a call.
constexpr std::chrono::milliseconds kDrainQuiet{300};
constexpr std::chrono::milliseconds kDrainLimit{1000};
// Reads of what waits before a question goes out; bounded, so that a peer that floods the
// line can't keep the caller here.
constexpr int kMostWaitingReads = 16;

// A read of several values asks one a line, each waiting for its answer at most kAnswerTimeout
// and all of them together at most this long.
constexpr std::chrono::milliseconds kReadTimeout{2000};

class AsciiSession final : public EncoderSession {
public:
    explicit AsciiSession(std::unique_ptr<EncoderLink> link) : link_(std::move(link)) {}

    // Stores what this connection set to the encoder's non-volatile memory once, so that it
    // survives a power cut: after a connection that set one of the station's settings (TP,
    // TA, MS, PTY, DI, AF, PI; the pacing has no command in this family). Not after one that
    // sent only texts, the station's name, the clock or RT+ tags: a title goes with the stored
    // name every few minutes, and a store each time would wear the memory out.
    ~AsciiSession() override {
        try {
            if (settingsChanged_ && !link_->broken())
                exchange(ascii::storeAllLine(), kAnswerTimeout);
        } catch (...) {
            // Closing never fails its caller.
        }
    }
    AsciiSession(const AsciiSession&) = delete;
    AsciiSession& operator=(const AsciiSession&) = delete;

    // The PI query: an encoder of this family answers it with its PI. An empty line is passed
    // over: the LF of an answer from before this connection, whose CR the open dropped.
    RdsPortStatus greet() override {
        if (!send(ascii::queryLine(ascii::kPi)))
            return RDS_PORT_NOT_OPENED;
        const auto deadline = Clock::now() + kGreetingTimeout;
        while (const auto line = nextLine(deadline)) {
            const Reply reply = replyToQuestion(*line, ascii::kPi);
            if (reply.kind == ReplyKind::Refused)
                return RDS_PORT_NOT_OPENED;
            if (reply.kind == ReplyKind::Value && !reply.value.empty())
                return ascii::parsePi(reply.value) ? RDS_PORT_OPEN : RDS_PORT_NOT_OPENED;
        }
        return RDS_PORT_NOT_OPENED;
    }

    WriteResult writeByte(std::uint8_t value) override {
        if (const auto pair = pairs_.take(value))
            return applyPair(pair->command, pair->data);
        // 60 (on air), the date bytes and bytes that are no command send nothing by themselves.
        return WriteResult::Sent;
    }

    // The text both as the dynamic PS, which steps it through the PS, and as RadioText.
    WriteResult line(std::string_view text) override {
        const std::string value = ascii::formatText(text);
        return sendLines(
            {ascii::setLine(ascii::kDynamicPs, value), ascii::setLine(ascii::kRadioText, value)});
    }

    // The encoder keeps the name, but the name alone is not stored: a title re-sends the
    // stored name with each text. A write of the station sends the flags too, and the name is
    // stored with them.
    WriteResult programmeServiceName(std::string_view name) override {
        return sendLines({ascii::setLine(ascii::kPs, ascii::formatPs(name))});
    }

    // LPS= and ERT=, as rds95 and MiniRDS take them; like the name, not stored.
    WriteResult longPs(std::string_view utf8) override {
        return sendLines(
            {ascii::setLine(ascii::kLongPs, ascii::formatUtf8Text(utf8, protocol::kLongPsBytes))});
    }

    WriteResult enhancedRadioText(std::string_view utf8) override {
        return sendLines(
            {ascii::setLine(ascii::kErt, ascii::formatUtf8Text(utf8, protocol::kErtBytes))});
    }

    WriteResult radioTextPlus(const protocol::RtPlusTags& tags) override {
        return sendLines({ascii::setLine(ascii::kRtPlus, ascii::formatRtPlus(tags)),
                          ascii::setLine(ascii::kRtPlusRunning, ascii::formatFlag(tags.running))});
    }

    WriteResult alternativeFrequencies(std::uint8_t count, std::uint8_t af1, std::uint8_t af2,
                                       std::uint8_t af3) override {
        const std::array<std::uint8_t, protocol::kAfSlots> given{af1, af2, af3};
        const std::size_t used = std::min<std::size_t>(count, protocol::kAfSlots);
        return sendSetting(ascii::kAf, ascii::formatAf(std::span(given).first(used)));
    }

    WriteResult programmeIdentification(std::uint16_t pi) override {
        return sendSetting(ascii::kPi, ascii::formatPi(pi));
    }

    // The family keeps local time: the UTC date and time of the clock command, moved by the
    // offset, then the offset itself, and clock-time groups on.
    WriteResult time(std::uint8_t hour, std::uint8_t minute, std::uint8_t offset) override {
        const std::optional<std::uint16_t> dateWord = pairs_.takeDateWord();
        if (!dateWord)
            return WriteResult::NoClockDate;
        const auto halfHours = static_cast<std::int8_t>(offset);
        const std::int64_t minutes =
            std::int64_t{protocol::mjdFromDateWord(*dateWord)} * kMinutesPerDay + hour * 60 +
            minute + halfHours * kMinutesPerHalfHour;
        const auto localMjd = static_cast<std::uint32_t>(minutes / kMinutesPerDay);
        const auto minuteOfDay = static_cast<int>(minutes % kMinutesPerDay);
        const protocol::CalendarDate date = protocol::calendarDateOfMjd(localMjd);
        if (date.year < kFirstTwoDigitYear || date.year > kLastTwoDigitYear ||
            std::abs(int{halfHours}) > ascii::kMaxOffsetHalfHours)
            return WriteResult::BadValue;
        return sendLines({
            ascii::setLine(ascii::kLocalOffset, ascii::formatLocalOffset(halfHours)),
            ascii::setLine(ascii::kDate, ascii::formatDate({date.year, date.month, date.day})),
            ascii::setLine(ascii::kTime,
                           ascii::formatTime({minuteOfDay / 60, minuteOfDay % 60, 0})),
            ascii::setLine(ascii::kClockTime, ascii::formatFlag(true)),
        });
    }

    // The configuration's names asked one by one; a name the encoder refuses (or answers with
    // a value that doesn't read) is left out, and the first left unanswered ends the read.
    WriteResult readConfiguration(EncoderConfiguration& configuration) override {
        using Take = bool (*)(std::string_view, EncoderConfiguration&);
        struct Question {
            std::string_view name;
            RdsConfigField field;
            Take take;
        };
        static constexpr std::array<Question, 11> questions{{
            {ascii::kPi, RDS_FIELD_PI,
             [](std::string_view v, EncoderConfiguration& c) {
                 const auto pi = ascii::parsePi(v);
                 c.pi = pi.value_or(0);
                 return pi.has_value();
             }},
            {ascii::kPs, RDS_FIELD_PS,
             [](std::string_view v, EncoderConfiguration& c) {
                 const auto ps = ascii::parsePs(v);
                 c.ps = ascii::formatPs(ps.value_or(std::string()));
                 return ps.has_value();
             }},
            {ascii::kTp, RDS_FIELD_TP,
             [](std::string_view v, EncoderConfiguration& c) { return flag(v, c.tp); }},
            {ascii::kTa, RDS_FIELD_TA,
             [](std::string_view v, EncoderConfiguration& c) { return flag(v, c.ta); }},
            {ascii::kMs, RDS_FIELD_MS,
             [](std::string_view v, EncoderConfiguration& c) { return flag(v, c.ms); }},
            {ascii::kPty, RDS_FIELD_PTY,
             [](std::string_view v, EncoderConfiguration& c) {
                 const auto pty = ascii::parsePty(v);
                 c.pty = pty.value_or(0);
                 return pty.has_value();
             }},
            {ascii::kDi, RDS_FIELD_DI,
             [](std::string_view v, EncoderConfiguration& c) {
                 const auto di = ascii::parseDi(v);
                 c.di = di.value_or(protocol::DecoderIdentification{});
                 return di.has_value();
             }},
            {ascii::kAf, RDS_FIELD_AF,
             [](std::string_view v, EncoderConfiguration& c) {
                 auto codes = ascii::parseAf(v);
                 c.af = codes.value_or(std::vector<std::uint8_t>());
                 return codes.has_value();
             }},
            {ascii::kRadioText, RDS_FIELD_RADIOTEXT,
             [](std::string_view v, EncoderConfiguration& c) { return text(v, c.radioText); }},
            {ascii::kDynamicPs, RDS_FIELD_DYNAMIC_PS,
             [](std::string_view v, EncoderConfiguration& c) { return text(v, c.dynamicPs); }},
            {ascii::kClockTime, RDS_FIELD_CLOCK_TIME,
             [](std::string_view v, EncoderConfiguration& c) { return flag(v, c.clockTime); }},
        }};
        const auto deadline = Clock::now() + kReadTimeout;
        for (const Question& question : questions) {
            std::string value;
            const Outcome outcome = ask(question.name, deadline, value);
            if (outcome == Outcome::WriteFailed)
                return WriteResult::WriteFailed;
            if (outcome == Outcome::NoAnswer)
                break;
            if (outcome == Outcome::Done && question.take(value, configuration))
                configuration.answered(question.field);
        }
        return configuration.fields != 0 ? WriteResult::Sent : WriteResult::NotAcknowledged;
    }

    // The family keeps local time: DATE, TIME and LTO. A date that changed while the time was
    // asked (midnight between the two) is asked again with the time.
    WriteResult readClock(EncoderClock& clock) override {
        const auto deadline = Clock::now() + kReadTimeout;
        std::string date;
        std::string time;
        std::string offset;
        std::string dateAfter;
        const std::array<std::pair<std::string_view, std::string*>, 4> asked{{
            {ascii::kDate, &date},
            {ascii::kTime, &time},
            {ascii::kLocalOffset, &offset},
            {ascii::kDate, &dateAfter},
        }};
        for (const auto& [name, value] : asked) {
            const WriteResult result = askValue(name, deadline, *value);
            if (result != WriteResult::Sent)
                return result;
        }
        if (dateAfter != date) {
            date = dateAfter;
            if (const WriteResult result = askValue(ascii::kTime, deadline, time);
                result != WriteResult::Sent)
                return result;
        }
        const auto day = ascii::parseDate(date);
        const auto hour = ascii::parseTime(time);
        const auto halfHours = ascii::parseLocalOffset(offset);
        if (!day || !hour || !halfHours)
            return WriteResult::NotAcknowledged;
        clock = {day->year,    day->month,   day->day,   hour->hour,
                 hour->minute, hour->second, *halfHours, false};
        return WriteResult::Sent;
    }

    WriteResult readVersion(std::string& version) override {
        const auto deadline = Clock::now() + kAnswerTimeout;
        return askValue(ascii::kVersion, deadline, version);
    }

    WriteResult readOnAirPs(std::string& ps) override {
        const auto deadline = Clock::now() + kAnswerTimeout;
        std::string value;
        const WriteResult result = askValue(ascii::kOnAirPs, deadline, value);
        if (result == WriteResult::Sent)
            ps = ascii::formatPs(value.substr(0, protocol::kPsLength));
        return result;
    }

private:
    static bool flag(std::string_view value, bool& into) {
        const auto on = ascii::parseFlag(value);
        into = on.value_or(false);
        return on.has_value();
    }
    static bool text(std::string_view value, std::string& into) {
        const auto read = ascii::parseText(value);
        into = read.value_or(std::string());
        return read.has_value();
    }

    // One question, as a result of the reads: a refusal or no answer is NotAcknowledged.
    WriteResult askValue(std::string_view name, Clock::time_point deadline, std::string& value) {
        switch (ask(name, deadline, value)) {
            case Outcome::Done:
                return WriteResult::Sent;
            case Outcome::WriteFailed:
                return WriteResult::WriteFailed;
            case Outcome::Refused:
            case Outcome::NoAnswer:
                break;
        }
        return WriteResult::NotAcknowledged;
    }

    // Asks `name` (a bare name) and takes its answer (replyToQuestion). Waits kAnswerTimeout at
    // most, and not past `deadline`; without an answer the line is drained.
    Outcome ask(std::string_view name, Clock::time_point deadline, std::string& value) {
        if (!send(ascii::queryLine(name)))
            return Outcome::WriteFailed;
        const auto until = std::min(deadline, Clock::now() + kAnswerTimeout);
        while (const auto line = nextLine(until)) {
            Reply reply = replyToQuestion(*line, name);
            if (reply.kind == ReplyKind::Refused)
                return Outcome::Refused;
            if (reply.kind == ReplyKind::Value) {
                value = std::move(reply.value);
                return Outcome::Done;
            }
        }
        drain();
        return Outcome::NoAnswer;
    }

    WriteResult applyPair(Command command, std::uint8_t data) {
        const bool on = data != 0;
        switch (command) {
            case Command::Tp:
                return sendSetting(ascii::kTp, ascii::formatFlag(on));
            case Command::Ta:
                return sendSetting(ascii::kTa, ascii::formatFlag(on));
            case Command::Ms:
                return sendSetting(ascii::kMs, ascii::formatFlag(on));
            case Command::Pty:
                return sendSetting(ascii::kPty, ascii::formatNumber(data));
            case Command::DiDynamicPty:
                di_.dynamicPty = on;
                return sendSetting(ascii::kDi, ascii::formatNumber(di_.bits()));
            case Command::DiCompressed:
                di_.compressed = on;
                return sendSetting(ascii::kDi, ascii::formatNumber(di_.bits()));
            case Command::DiArtificialHead:
                di_.artificialHead = on;
                return sendSetting(ascii::kDi, ascii::formatNumber(di_.bits()));
            case Command::DiStereo:
                di_.stereo = on;
                return sendSetting(ascii::kDi, ascii::formatNumber(di_.bits()));
            default:
                // 58 and 59: the family steps its dynamic PS by its own rules (mode, scrolling
                // speed, label period), with no command for seconds or characters a step.
                return WriteResult::Sent;
        }
    }

    // A setting the encoder keeps: *ALL stores it when the connection closes.
    WriteResult sendSetting(std::string_view name, const std::string& value) {
        settingsChanged_ = true;
        return sendLines({ascii::setLine(name, value)});
    }

    // Each line waits for its answer. A refused line fails the call but the next still goes
    // out (a refused dynamic PS must not keep the RadioText back); an encoder that does not
    // answer at all is not kept waiting for again within the call.
    WriteResult sendLines(const std::vector<std::string>& lines) {
        WriteResult result = WriteResult::Sent;
        for (const std::string& line : lines) {
            switch (exchange(line, kAnswerTimeout)) {
                case Outcome::Done:
                    break;
                case Outcome::Refused:
                    result = WriteResult::NotAcknowledged;
                    break;
                case Outcome::NoAnswer:
                    return WriteResult::NotAcknowledged;
                case Outcome::WriteFailed:
                    return WriteResult::WriteFailed;
            }
        }
        return result;
    }

    // `+` alone counts as done. `!`, `-` and `/` are refusals: a command done only in part
    // (`/`) has left something the caller asked for undone, and the caller must know. Anything
    // else before the answer (an encoder set to echo sends the line back first) is passed over;
    // without an answer the line is drained.
    Outcome exchange(const std::string& line, std::chrono::milliseconds timeout) {
        if (!send(line))
            return Outcome::WriteFailed;
        const auto deadline = Clock::now() + timeout;
        while (const auto reply = nextLine(deadline)) {
            switch (replyToCommand(*reply).kind) {
                case ReplyKind::Done:
                    return Outcome::Done;
                case ReplyKind::Refused:
                    return Outcome::Refused;
                case ReplyKind::PassedOver:
                case ReplyKind::Value:
                    break;
            }
        }
        drain();
        return Outcome::NoAnswer;
    }

    // What the encoder sent before this line goes out is no answer to it: whole lines waiting
    // are dropped, and the line under way when it ends; the reader's state (a CR just read) is
    // kept.
    bool send(const std::string& line) {
        for (int i = 0; i < kMostWaitingReads; ++i) {
            dropLines(unread_);
            unread_ = link_->read(std::chrono::milliseconds(0));
            if (unread_.empty())
                break;
        }
        dropLines(unread_);
        reader_.questionSent();
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(line.data());
        return link_->write(std::span(bytes, line.size()));
    }

    // The encoder's next line, waiting until `deadline` at most.
    std::optional<std::string> nextLine(Clock::time_point deadline) {
        for (;;) {
            while (!unread_.empty()) {
                const std::uint8_t byte = unread_.front();
                unread_ = unread_.subspan(1);
                if (auto line = reader_.push(byte))
                    return line;
            }
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0)
                return std::nullopt;
            unread_ = link_->read(left);
            if (unread_.empty() && link_->broken())
                return std::nullopt;
        }
    }

    // Reads away what the encoder still sends after an answer that did not come in time, until
    // the line is quiet for kDrainQuiet, kDrainLimit at most.
    void drain() {
        dropLines(unread_);
        const auto limit = Clock::now() + kDrainLimit;
        for (;;) {
            const auto until = std::min(limit, Clock::now() + kDrainQuiet);
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
            if (left.count() <= 0)
                return;
            unread_ = link_->read(left);
            if (unread_.empty())
                return;
            dropLines(unread_);
        }
    }

    void dropLines(std::span<const std::uint8_t>& bytes) {
        for (const std::uint8_t byte : bytes)
            (void)reader_.push(byte);
        bytes = {};
    }

    std::unique_ptr<EncoderLink> link_;
    AnswerReader reader_;
    // What the link's last read gave and the reader has not taken yet (the link's buffer).
    std::span<const std::uint8_t> unread_;
    // The decoder-identification bits share one command: the latest of each in this connection.
    protocol::DecoderIdentification di_;
    bool settingsChanged_ = false;

    BytePairs pairs_;
};

}  // namespace

std::unique_ptr<EncoderSession> makeAsciiSession(std::unique_ptr<EncoderLink> link) {
    return std::make_unique<AsciiSession>(std::move(link));
}

}  // namespace kem::rds
