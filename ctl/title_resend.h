// The title that did not reach the encoder (its port busy, the encoder restarting) is sent again
// until it lands or a newer title replaces it. The rule is the same on every system; the watch
// loops (title_file_linux.cpp, title_file_win32.cpp) only wait for the time it names.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "incoming_text.h"

namespace kem::ctl {

// The wait before the next try after `failures` failed sends of one title in a row (1 or more):
// 1 s, doubling each time, at most kLongestResendWait.
inline constexpr std::chrono::seconds kLongestResendWait{30};
[[nodiscard]] std::chrono::seconds resendWait(unsigned failures);

class TitleResend {
public:
    using Clock = std::chrono::steady_clock;
    // Sends a title; true when it reached the encoder, or when sending it again can't help.
    using Send = std::function<bool(const std::string& title)>;

    explicit TitleResend(Send send) : send_(std::move(send)) {}

    // A title read from the file: sent at once; a title still waiting to be sent again is
    // dropped, and the waits start again from the shortest.
    void take(const std::string& title, Clock::time_point now);
    // Sends the waiting title again once its time has come.
    void poll(Clock::time_point now);
    // When poll() next has something to do; nothing when no title waits.
    [[nodiscard]] std::optional<Clock::time_point> due() const;

private:
    void attempt(Clock::time_point now);

    Send send_;
    std::optional<std::string> waiting_;  // the latest title, not yet on the encoder
    unsigned failures_ = 0;
    Clock::time_point due_{};
};

// What the watch tells a person about the title file. The cause is in English: the system's
// words for an error, or the watch's own (messages.h puts the known ones in Russian).
struct WatchReport {
    enum class Kind : std::uint8_t { CannotWatchFolder, Unreadable, ReadableAgain, Refused };
    Kind kind = Kind::Unreadable;
    std::string path;
    std::string folder;  // CannotWatchFolder
    std::string cause;   // CannotWatchFolder, Unreadable
    encoder::IncomingOutcome refused = encoder::IncomingOutcome::Taken;  // Refused: why

    friend bool operator==(const WatchReport&, const WatchReport&) = default;
};

// Each problem is reported once, until another comes; once the file reads again after one, that
// is reported once too. The same on every system; the watch loops only say what they found.
class WatchProblems {
public:
    using Report = std::function<void(const WatchReport&)>;

    explicit WatchProblems(Report report) : report_(std::move(report)) {}

    void problem(const WatchReport& report);
    void readable(const std::string& path);

private:
    Report report_;
    std::optional<WatchReport> last_;  // the problem reported last
};

}  // namespace kem::ctl
