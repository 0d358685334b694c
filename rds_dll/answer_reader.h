// The encoder's answers in the ASCII command set as they come over a real line: in pieces, with
// the CR and the LF of a CR LF in separate reads, late, after an echo of the question, or after
// another question's `NAME=value`. One reader serves a whole connection, so that its state (a
// CR just read, a line under way) is never lost between questions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kem::rds {

class AnswerReader {
public:
    // Takes the encoder's next byte: the line it ends, without its line end, when it ends one
    // that can be an answer. CR, LF and CR LF end a line, an LF right after a CR (however much
    // later it comes) ends none, and a line longer than protocol::ascii::kMaxLineLength is
    // dropped whole; a line begun before the last questionSent() belongs to no answer and is
    // dropped too.
    std::optional<std::string> push(std::uint8_t byte);
    // A question or command goes out now.
    void questionSent();

private:
    std::string line_;
    bool overlong_ = false;  // the line under way outgrew the limit: dropped when it ends
    bool afterCr_ = false;   // the last byte was a CR: an LF now belongs to it
    bool stale_ = false;     // the line under way began before the question went out
};

// What one line means to the question or command that waits for it.
enum class ReplyKind : std::uint8_t {
    PassedOver,  // an echo, a `+` sent apart from a value, another question's `NAME=value`
    Done,        // `+`
    Refused,     // `!`, `-`, `/`
    Value,
};

struct Reply {
    ReplyKind kind = ReplyKind::PassedOver;
    std::string value;  // Value: without a leading "NAME="
};

// `line` as the answer to the bare name `name`: its value (after "NAME=" when the encoder puts
// the name before it), a refusal, or a line to pass over. A line `OTHER=value` whose OTHER is
// another name of the command set answers another question; one whose part before '=' is no
// name is a value that holds '='.
[[nodiscard]] Reply replyToQuestion(std::string_view line, std::string_view name);
// `line` as the answer to a command line (`NAME=value`, `*ALL`): `+`, a refusal, or anything else
// (an echo, a value) to pass over.
[[nodiscard]] Reply replyToCommand(std::string_view line);

}  // namespace kem::rds
