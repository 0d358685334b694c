/*
 * Builds lines from single bytes, then classifies each finished line for the question or command
 * that waits. The reader's flags outlive a line end or a new question, so push must see every byte
 * received, in order, and questionSent must come just before the write.
 */
#include "answer_reader.h"

#include "ascii_command.h"

namespace kem::rds {

namespace ascii = protocol::ascii;

std::optional<std::string> AnswerReader::push(std::uint8_t byte) {
    const bool afterCr = afterCr_;
    afterCr_ = byte == '\r';
    // Returns before the line state is touched, so this LF neither yields an empty line nor clears
    // the stale mark of a new line.
    if (byte == '\n' && afterCr)
        return std::nullopt;
    if (byte != '\r' && byte != '\n') {
        if (line_.size() < ascii::kMaxLineLength)
            line_.push_back(static_cast<char>(byte));
        else
            overlong_ = true;
        return std::nullopt;
    }
    std::optional<std::string> line;
    if (!overlong_ && !stale_)
        line = std::move(line_);
    line_.clear();
    overlong_ = false;
    stale_ = false;
    return line;
}

void AnswerReader::questionSent() {
    // Only a line already begun goes stale; afterCr_ stays, as the LF may still come.
    stale_ = !line_.empty() || overlong_;
}

Reply replyToQuestion(std::string_view line, std::string_view name) {
    if (ascii::sameName(line, name))
        return {};  // the echo of the question
    if (const auto answer = ascii::answerOf(line)) {
        // An encoder that confirms the question with `+` as well sends it apart.
        if (*answer == ascii::Answer::Done)
            return {};
        return {ReplyKind::Refused, {}};
    }
    // Splits at the first '=', so "NAME=a=b" gives "a=b".
    if (const auto equals = line.find('='); equals != std::string_view::npos) {
        const std::string_view before = line.substr(0, equals);
        if (ascii::sameName(before, name))
            return {ReplyKind::Value, std::string(line.substr(equals + 1))};
        if (ascii::isCommandName(before))
            return {};
    }
    return {ReplyKind::Value, std::string(line)};
}

Reply replyToCommand(std::string_view line) {
    const auto answer = ascii::answerOf(line);
    if (!answer)
        return {};
    return {*answer == ascii::Answer::Done ? ReplyKind::Done : ReplyKind::Refused, {}};
}

}  // namespace kem::rds
