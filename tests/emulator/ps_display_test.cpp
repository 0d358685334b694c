// The dynamic PS as most car radios show it: the receiver puts the two characters of each 0A
// group in their place as they arrive, and shows the eight once all four segments have come
// since it last showed them. A window that moves on in the middle of a PS cycle makes such a
// receiver show a mix of two windows, which libv4l2rds, waiting for every segment twice, hides.
#include <algorithm>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "group_generator.h"
#include "group_monitor.h"

namespace kem::emulator {
namespace {

// A PS the receiver showed: its text, and the air time at the end of the group that completed
// it.
struct Shown {
    std::string text;
    Ticks at = 0;
};

class SegmentReceiver {
public:
    void take(const Group& group, Ticks end) {
        if (group[1] >> 11 != 0)  // 0A only
            return;
        const unsigned segment = group[1] & 0x3;
        held_[2 * segment] = static_cast<char>(group[3] >> 8);
        held_[2 * segment + 1] = static_cast<char>(group[3] & 0xFF);
        seen_ |= 1u << segment;
        if (seen_ != 0xF)
            return;
        seen_ = 0;
        shown_.push_back({held_, end});
    }

    // Every PS shown, once per complete pass, repeats included.
    [[nodiscard]] const std::vector<Shown>& shown() const { return shown_; }

private:
    std::string held_ = std::string(kPsLength, ' ');
    unsigned seen_ = 0;
    std::vector<Shown> shown_;
};

// A spell of the same PS, shown over successive passes.
struct Spell {
    std::string text;
    Ticks from = 0;
    std::size_t passes = 0;
};

std::vector<Spell> runsOf(const std::vector<Shown>& shown) {
    std::vector<Spell> runs;
    for (const Shown& s : shown) {
        if (runs.empty() || runs.back().text != s.text)
            runs.push_back({s.text, s.at, 0});
        ++runs.back().passes;
    }
    return runs;
}

std::string windowOf(std::string_view text, std::size_t offset) {
    const PsText window = psWindow(text, offset);
    return {window.begin(), window.end()};
}

bool isWindowOf(std::string_view text, const std::string& ps) {
    for (std::size_t offset = 0; offset <= text.size(); ++offset) {
        if (windowOf(text, offset) == ps)
            return true;
    }
    return false;
}

double seconds(Ticks ticks) {
    return static_cast<double>(ticks) / static_cast<double>(kTicksPerSecond);
}

// A text on air from the first group, the clock set so that its 4A groups (at once and at each
// minute edge) lengthen the PS cycles they fall into.
EncoderState stepping(const std::string& text, std::uint8_t charsPerStep,
                      std::uint8_t switchSeconds) {
    EncoderState state;
    state.pi = 0xC201;
    state.onAirText = text;
    state.textGeneration = 1;
    state.charsPerStep = charsPerStep;
    state.switchTimeSeconds = switchSeconds;
    state.clock.set = true;
    state.clock.sets = 1;
    state.clock.dateWord = 0xDAB8;
    state.clock.hour = 21;
    state.clock.minute = 30;
    return state;
}

std::vector<Shown> receive(GroupGenerator& generator, const EncoderState& state, Ticks until,
                           SegmentReceiver& receiver) {
    while (generator.airTicks() < until) {
        const Group group = generator.next(state);
        receiver.take(group, generator.airTicks());
    }
    return receiver.shown();
}

// A PS cycle: four 0A groups, a 2A group and a clock group at a minute edge.
constexpr Ticks kCycleWithClock = 6 * kTicksPerGroup;

// What is wrong with what the receiver showed of `text` stepping `charsPerStep` characters every
// `switchSeconds`; empty when nothing is. Each window of the ring, in turn from the text's start,
// none left out, none a mix; each shown at or after its step, within a cycle, and for two
// passes or more before the next (so that a receiver that waits for two identical passes shows
// it too).
std::string problemWith(const std::string& text, std::uint8_t charsPerStep,
                        std::uint8_t switchSeconds) {
    const bool steps = text.size() > kPsLength && charsPerStep != 0 && switchSeconds != 0;
    // Long enough for the longest ring to come round at a step a second, and for three steps at
    // the longest time between changes.
    const Ticks until = std::max<Ticks>(75, 3 * Ticks{switchSeconds} + 2) * kTicksPerSecond;
    const Ticks period = Ticks{switchSeconds} * kTicksPerSecond;

    GroupGenerator generator;
    SegmentReceiver receiver;
    const std::vector<Spell> runs =
        runsOf(receive(generator, stepping(text, charsPerStep, switchSeconds), until, receiver));
    if (runs.empty())
        return "no PS shown";

    std::ostringstream problem;
    std::size_t offset = 0;
    for (std::size_t step = 0; step < runs.size(); ++step) {
        const Spell& run = runs[step];
        const std::string expected = windowOf(text, offset);
        if (run.text != expected) {
            problem << "PS " << step << " shown at " << seconds(run.from) << " s is \"" << run.text
                    << "\", "
                    << (isWindowOf(text, run.text) ? "a window out of turn"
                                                   : "a mix of two windows")
                    << ", where \"" << expected << "\" was due";
            return problem.str();
        }
        if (step + 1 < runs.size() && run.passes < 2) {
            problem << "\"" << run.text << "\" shown for " << run.passes << " pass";
            return problem.str();
        }
        const Ticks due = step * period;
        if (step > 0 && (run.from < due || run.from >= due + kCycleWithClock)) {
            problem << "\"" << run.text << "\", due at " << seconds(due) << " s, shown at "
                    << seconds(run.from) << " s";
            return problem.str();
        }
        offset = nextPsOffset(offset, text.size(), charsPerStep);
    }
    // Every step due a cycle before the end was shown.
    const std::size_t due = steps ? (until - kCycleWithClock) / period + 1 : 1;
    if (runs.size() < due) {
        problem << runs.size() << " windows shown of " << due << " due, the last \""
                << runs.back().text << "\"";
        return problem.str();
    }
    if (!steps && runs.size() > 1) {
        problem << "the PS moved to \"" << runs[1].text << "\"";
        return problem.str();
    }
    return {};
}

TEST(SegmentReceiver, ShowsEachWindowWholeAndInTurn) {
    const std::string texts[] = {
        "KEM FM",             // short: stands still, padded
        "RADIO 21",           // exactly 8: stands still
        "ABCDEFGHI",          // one more than the PS
        "HELLO RADIO WORLD",  // 17
        "  KEM  101.5 FM  ",  // 17 with spaces at both ends and doubled
        "Radio KEM 101.5 FM: news on the hour, music and the weather, too",  // 64
    };
    std::vector<std::string> failures;
    for (const std::string& text : texts) {
        for (std::uint8_t chars = 0; chars <= 9; ++chars) {
            for (std::uint8_t switchSeconds = 0; switchSeconds <= 99; ++switchSeconds) {
                const std::string problem = problemWith(text, chars, switchSeconds);
                if (!problem.empty()) {
                    failures.push_back("\"" + text + "\", " + std::to_string(chars) +
                                       " a step, every " + std::to_string(switchSeconds) +
                                       " s: " + problem);
                }
            }
        }
    }
    std::string listed;
    for (std::size_t i = 0; i < std::min<std::size_t>(failures.size(), 20); ++i)
        listed += failures[i] + "\n";
    EXPECT_TRUE(failures.empty()) << failures.size() << " cases failed, the first:\n" << listed;
}

// Command 60 between any two groups of a PS cycle: the old text's window, then the new text's,
// each whole.
TEST(SegmentReceiver, NewTextStartsWithAWholeWindow) {
    const std::string before = "HELLO RADIO WORLD";
    const std::string after = "SECOND TEXT ON AIR";
    std::vector<std::string> failures;
    for (std::size_t phase = 0; phase < 12; ++phase) {
        EncoderState state = stepping(before, 4, 2);
        GroupGenerator generator;
        SegmentReceiver receiver;
        const Ticks changeAt = 3 * kTicksPerSecond + phase * kTicksPerGroup;
        (void)receive(generator, state, changeAt, receiver);
        const Ticks changed = generator.airTicks();
        state.onAirText = after;
        ++state.textGeneration;
        const std::vector<Spell> runs =
            runsOf(receive(generator, state, changed + kTicksPerSecond, receiver));

        // The old text's windows until the new text's first, then the new text's alone.
        std::ostringstream problem;
        bool newText = false;
        for (const Spell& run : runs) {
            newText = newText || (run.from > changed && isWindowOf(after, run.text));
            if (!isWindowOf(newText ? after : before, run.text)) {
                problem << "\"" << run.text << "\" shown at " << seconds(run.from)
                        << " s is no window of \"" << (newText ? after : before) << "\"";
                break;
            }
        }
        if (problem.str().empty() && runs.back().text != windowOf(after, 0))
            problem << "\"" << runs.back().text << "\" shown a second after the new text";
        if (!problem.str().empty()) {
            failures.push_back("text changed at " + std::to_string(seconds(changed)) +
                               " s: " + problem.str());
        }
    }
    std::string listed;
    for (const std::string& failure : failures)
        listed += failure + "\n";
    EXPECT_TRUE(failures.empty()) << listed;
}

}  // namespace
}  // namespace kem::emulator
