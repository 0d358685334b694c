// The lines a playout system sends its RDS encoder ("TEXT=Artist - Title", "DPS=...", "RT=...",
// or "ARTIST=" and "TITLE=" apart), read as kem-rds-ctl listen takes them: each a title for
// `text`, answered as the encoders of the ASCII command family answer ('+' done, '!' unknown
// command, '-' bad value).
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "incoming_text.h"

namespace kem::ctl {

// A title to send, in UTF-8; the artist and title apart when the playout system sent them apart.
struct PlayoutItem {
    std::string text;
    std::optional<std::string> artist;
    std::optional<std::string> title;

    friend bool operator==(const PlayoutItem&, const PlayoutItem&) = default;
};

enum class PlayoutAnswer : char { Done = '+', Unknown = '!', BadValue = '-' };

// The longest line taken, without its end: far more than a title of 64 characters in UTF-8 with
// its command, and little to hold for each client.
inline constexpr std::size_t kMaxPlayoutLine = 512;

// A byte stream cut into lines ended by CR, LF or CR LF, never holding more than
// kMaxPlayoutLine bytes: a longer line is given once as too long and the rest of it skipped up
// to its end. Empty lines (the LF of a CR LF among them) are not given.
class PlayoutLineReader {
public:
    struct Line {
        std::string text;  // empty when too long
        bool tooLong = false;
    };
    using Take = std::function<void(const Line&)>;

    void feed(std::string_view bytes, const Take& take);
    // The end of a datagram or of the stream also ends a line.
    void finish(const Take& take);
    // The line under way was cut off (a datagram longer than the read): given as too long.
    void abandon(const Take& take);
    // Whether bytes of a line came and its end did not yet.
    [[nodiscard]] bool midLine() const { return !partial_.empty() || skipping_; }

private:
    void endLine(const Take& take);

    std::string partial_;
    bool skipping_ = false;  // in a line already given as too long
};

// Reads one line at a time. Command names are not case-sensitive, and a leading '*' (store in
// the encoder's memory) is taken as if absent. A value is read and judged as the rule for text
// from outside reads it (incoming_text.h); one it refuses (empty, blank, not text) is a bad value.
class PlayoutParser {
public:
    explicit PlayoutParser(encoder::TextReading reading) : reading_(std::move(reading)) {}

    struct Result {
        PlayoutAnswer answer = PlayoutAnswer::Done;
        std::vector<PlayoutItem> items;  // in order; the last is the newest
    };
    // `named`: the encoding that a byte-order mark at the start of the datagram or the stream
    // named, over the reading's.
    [[nodiscard]] Result take(std::string_view line,
                              std::optional<encoder::TextEncoding> named = std::nullopt);

    // ARTIST and TITLE make one item once both came, in either order; one that came alone is
    // made an item by itself when a TEXT comes, or here (after a while without its partner).
    [[nodiscard]] std::optional<PlayoutItem> flush();
    [[nodiscard]] bool waiting() const { return artist_.has_value() || title_.has_value(); }

private:
    encoder::TextReading reading_;
    std::optional<std::string> artist_;
    std::optional<std::string> title_;
};

}  // namespace kem::ctl
