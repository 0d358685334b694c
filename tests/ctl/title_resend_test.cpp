// The rule by which kem-rds-ctl's watch sends a title again after a failed send: its waits, and
// what a newer title and a landed send do to them. Time is given, not waited for.
#include "title_resend.h"

#include <chrono>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "messages.h"

namespace {

using namespace std::chrono_literals;
using kem::ctl::resendWait;
using kem::ctl::TitleResend;

struct WaitCase {
    unsigned failures;
    std::chrono::seconds wait;
};

void PrintTo(const WaitCase& c, std::ostream* os) {
    *os << c.failures << " failures";
}

class ResendWaitTest : public testing::TestWithParam<WaitCase> {};

TEST_P(ResendWaitTest, DoublesFromOneSecondUpToThirty) {
    EXPECT_EQ(resendWait(GetParam().failures), GetParam().wait);
}

INSTANTIATE_TEST_SUITE_P(Schedule, ResendWaitTest,
                         testing::Values(WaitCase{1, 1s}, WaitCase{2, 2s}, WaitCase{3, 4s},
                                         WaitCase{4, 8s}, WaitCase{5, 16s}, WaitCase{6, 30s},
                                         WaitCase{7, 30s}, WaitCase{64, 30s},
                                         WaitCase{4'000'000'000u, 30s}),
                         [](const auto& row) {
                             return "After" + std::to_string(row.param.failures);
                         });

// A send that fails while `portBusy` is true, and notes every try.
class TitleResendTest : public testing::Test {
protected:
    TitleResend resend_{[this](const std::string& title) {
        tries_.push_back(title);
        return !portBusy_;
    }};
    std::vector<std::string> tries_;
    bool portBusy_ = true;
    const TitleResend::Clock::time_point start_{};
};

TEST_F(TitleResendTest, FailedTitleIsTriedAgainAtEachWaitUntilItLands) {
    resend_.take("Song A", start_);
    // Tries at 0, 1, 3, 7, 15, 31, 61 s: the waits 1, 2, 4, 8, 16, 30.
    const std::vector<std::chrono::seconds> dueAt{1s, 3s, 7s, 15s, 31s, 61s};
    for (const auto at : dueAt) {
        ASSERT_EQ(resend_.due(), start_ + at);
        const std::size_t before = tries_.size();
        resend_.poll(start_ + at - 1ms);
        EXPECT_EQ(tries_.size(), before) << "tried early, before " << at.count() << " s";
        resend_.poll(start_ + at);
        EXPECT_EQ(tries_.size(), before + 1);
    }
    portBusy_ = false;
    resend_.poll(start_ + 91s);
    EXPECT_EQ(tries_, std::vector<std::string>(8, "Song A"));
    EXPECT_EQ(resend_.due(), std::nullopt);
    resend_.poll(start_ + 1000s);
    EXPECT_EQ(tries_.size(), 8u);
}

TEST_F(TitleResendTest, NewerTitleIsSentAtOnceAndStartsTheWaitsAgain) {
    resend_.take("Song A", start_);
    resend_.poll(start_ + 1s);
    resend_.poll(start_ + 3s);
    ASSERT_EQ(resend_.due(), start_ + 7s);

    resend_.take("Song B", start_ + 4s);
    EXPECT_EQ(tries_.back(), "Song B");
    EXPECT_EQ(resend_.due(), start_ + 5s);
    portBusy_ = false;
    resend_.poll(start_ + 5s);
    EXPECT_EQ(tries_, (std::vector<std::string>{"Song A", "Song A", "Song A", "Song B", "Song B"}));
    EXPECT_EQ(resend_.due(), std::nullopt);
}

TEST_F(TitleResendTest, TitleThatLandsIsNotSentAgain) {
    portBusy_ = false;
    resend_.take("Song A", start_);
    EXPECT_EQ(resend_.due(), std::nullopt);
    resend_.poll(start_ + 100s);
    EXPECT_EQ(tries_, std::vector<std::string>{"Song A"});
}

// A problem is told once while it lasts, a new one at once, and the file's return once.
TEST(WatchProblemsTest, TellsEachProblemOnceAndTheReturnOnce) {
    using Kind = kem::ctl::WatchReport::Kind;
    std::vector<std::string> told;
    kem::ctl::WatchProblems problems([&told](const kem::ctl::WatchReport& report) {
        told.push_back(kem::ctl::watchReportText(kem::encoder::Language::English, report));
    });
    problems.readable("/t");  // nothing was wrong: nothing to tell
    const kem::ctl::WatchReport missing{Kind::Unreadable, "/t", {}, "No such file or directory"};
    problems.problem(missing);
    problems.problem(missing);
    problems.problem({Kind::Unreadable, "/t", {}, "not a regular file"});
    problems.readable("/t");
    problems.readable("/t");
    problems.problem(missing);
    EXPECT_EQ(told, (std::vector<std::string>{"/t: No such file or directory; watching for it",
                                              "/t: not a regular file; watching for it",
                                              "/t: readable again",
                                              "/t: No such file or directory; watching for it"}));
}

// Under a Russian locale the watch's own causes are Russian too; the system's other words stay.
TEST(WatchProblemsTest, SpeaksRussianWithTheWatchsOwnCauses) {
    using Kind = kem::ctl::WatchReport::Kind;
    const auto russian = [](const kem::ctl::WatchReport& report) {
        return kem::ctl::watchReportText(kem::encoder::Language::Russian, report);
    };
    EXPECT_EQ(russian({Kind::Unreadable, "/t", {}, "not a regular file"}),
              "/t: не обычный файл; жду его");
    EXPECT_EQ(russian({Kind::Unreadable,
                       "/t",
                       {},
                       "/srv may be written by every user and has no sticky bit: anyone could "
                       "put another file in the title's place"}),
              "/t: папка /srv: в неё может писать любой пользователь, а бита sticky у неё нет: "
              "кто угодно может подложить другой файл на место файла названия; жду его");
    EXPECT_EQ(russian({Kind::CannotWatchFolder, "/t", "/srv", "Permission denied"}),
              "/t: не удаётся следить за папкой /srv: Permission denied; пробую снова");
    EXPECT_EQ(russian({Kind::ReadableAgain, "/t", {}, {}}), "/t: снова читается");
}

}  // namespace
