#include "title_resend.h"

#include <algorithm>

namespace kem::ctl {

std::chrono::seconds resendWait(unsigned failures) {
    // 2^5 = 32 already passes the longest wait; larger counts must not shift out of range.
    const unsigned doublings = std::min(failures == 0 ? 0u : failures - 1, 5u);
    return std::min(std::chrono::seconds(1LL << doublings), kLongestResendWait);
}

void TitleResend::take(const std::string& title, Clock::time_point now) {
    waiting_ = title;
    failures_ = 0;
    attempt(now);
}

void TitleResend::poll(Clock::time_point now) {
    if (waiting_ && now >= due_)
        attempt(now);
}

std::optional<TitleResend::Clock::time_point> TitleResend::due() const {
    if (!waiting_)
        return std::nullopt;
    return due_;
}

void TitleResend::attempt(Clock::time_point now) {
    if (send_(*waiting_)) {
        waiting_.reset();
        failures_ = 0;
        return;
    }
    ++failures_;
    due_ = now + resendWait(failures_);
}

void WatchProblems::problem(const WatchReport& report) {
    if (last_ != report)
        report_(report);
    last_ = report;
}

void WatchProblems::readable(const std::string& path) {
    if (last_)
        report_({WatchReport::Kind::ReadableAgain, path, {}, {}});
    last_.reset();
}

}  // namespace kem::ctl
