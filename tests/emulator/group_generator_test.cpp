// The encoder's group stream as plain data: the dynamic PS rule, the AF list, the bits of each
// group, the mix over time, and the monitor that reads the stream back for a person.
#include "group_generator.h"

#include <functional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "command_decoder.h"
#include "group_monitor.h"
#include "utf8_readback.h"

namespace kem::emulator {
namespace {

std::string psString(const PsText& ps) {
    return std::string(ps.begin(), ps.end());
}

std::string lineOf(const Group& group) {
    std::string line;
    appendGroupLine(line, group);
    return line;
}

struct PsCase {
    const char* name;
    std::string text;
    std::uint8_t charsPerStep;
    std::vector<std::string> windows;  // from the text's start, one per step
};

void PrintTo(const PsCase& c, std::ostream* out) {
    *out << c.name;
}

class PsSteps : public ::testing::TestWithParam<PsCase> {};

TEST_P(PsSteps, WindowMovesRoundTheTextAndItsGap) {
    const PsCase& c = GetParam();
    std::size_t offset = 0;
    for (std::size_t step = 0; step < c.windows.size(); ++step) {
        EXPECT_EQ(psString(psWindow(c.text, offset)), c.windows[step]) << "step " << step;
        offset = nextPsOffset(offset, c.text.size(), c.charsPerStep);
    }
}

const PsCase kPsCases[] = {
    // 20 characters and the gap make a ring of 21: seven steps of 3 come back to the start.
    {"ByThreeWithOneSpaceAtTheWrap",
     "HELLO WORLD FROM KEM",
     3,
     {"HELLO WO", "LO WORLD", "WORLD FR", "LD FROM ", "FROM KEM", "M KEM HE", "EM HELLO",
      "HELLO WO"}},
    {"ByOne", "ABCDEFGHI", 1, {"ABCDEFGH", "BCDEFGHI", "CDEFGHI ", "DEFGHI A"}},
    {"ByEightPagesThroughTheRing",
     "HELLO WORLD FROM KEM",
     8,
     {"HELLO WO", "RLD FROM", " KEM HEL", "LO WORLD"}},
    {"OverEightCountsAsEight",
     "HELLO WORLD FROM KEM",
     200,
     {"HELLO WO", "RLD FROM", " KEM HEL", "LO WORLD"}},
    {"ZeroStandsStill", "HELLO WORLD FROM KEM", 0, {"HELLO WO", "HELLO WO", "HELLO WO"}},
    {"ShortTextStandsStillPadded", "KEM FM", 3, {"KEM FM  ", "KEM FM  "}},
    {"EightCharactersStandStill", "RADIO 21", 1, {"RADIO 21", "RADIO 21"}},
    {"EmptyTextIsSpaces", "", 6, {"        ", "        "}},
};

INSTANTIATE_TEST_SUITE_P(Texts, PsSteps, ::testing::ValuesIn(kPsCases),
                         [](const auto& test) { return std::string(test.param.name); });

struct AfCase {
    const char* name;
    std::uint8_t count;
    std::array<std::uint8_t, kAfSlots> codes;
    std::vector<std::uint16_t> blockC;  // the pairs, in the order they go on air
};

void PrintTo(const AfCase& c, std::ostream* out) {
    *out << c.name;
}

class AfMethodA : public ::testing::TestWithParam<AfCase> {};

TEST_P(AfMethodA, CountCodeThenPairsWithFiller) {
    EncoderState state;
    state.afCount = GetParam().count;
    state.afCodes = GetParam().codes;
    const AfPairs pairs = afPairs(state);
    const std::vector<std::uint16_t> got(pairs.blockC.begin(), pairs.blockC.begin() + pairs.count);
    EXPECT_EQ(got, GetParam().blockC);
}

const AfCase kAfCases[] = {
    {"None", 0, {224, 224, 224}, {0xE0CD}},
    {"One", 1, {140, 224, 224}, {0xE18C}},
    {"Two", 2, {140, 17, 224}, {0xE28C, 0x11CD}},
    {"Three", 3, {1, 204, 100}, {0xE301, 0xCC64}},
    {"CountOverThreeTakesTheThree", 7, {1, 2, 3}, {0xE301, 0x0203}},
    {"CountBelowTheCodesTakesTheFirst", 1, {10, 20, 30}, {0xE10A}},
    {"CodesThatNameNoFrequencyAreLeftOut", 3, {140, 224, 0}, {0xE18C}},
    {"EachFrequencyOnce", 3, {50, 50, 60}, {0xE232, 0x3CCD}},
    {"CountWithOnlyFillersIsNone", 2, {224, 224, 224}, {0xE0CD}},
};

INSTANTIATE_TEST_SUITE_P(Lists, AfMethodA, ::testing::ValuesIn(kAfCases),
                         [](const auto& test) { return std::string(test.param.name); });

// The first groups of a fully set encoder, bit for bit (IEC 62106 block layouts).
TEST(GroupGenerator, BlocksOfBasicAndRadioTextGroups) {
    EncoderState state;
    state.pi = 0xC201;
    state.pty = 10;
    state.tp = state.ta = state.ms = true;
    state.di.stereo = true;
    state.di.compressed = true;
    state.afCount = 2;
    state.afCodes = {140, 17, 224};
    state.onAirText = "KEM FM";
    state.textGeneration = 1;

    GroupGenerator generator;
    std::vector<std::string> lines;
    for (int i = 0; i < 15; ++i)
        lines.push_back(lineOf(generator.next(state)));
    const std::vector<std::string> expected = {
        // 0A: TP, PTY 10, TA, MS; DI d3 (dynamic PTY, 0) in segment 0, d2 (compressed, 1) in
        // 1, d1 (artificial head, 0) in 2, d0 (stereo, 1) in 3; AF pairs; PS "KEM FM  ".
        "C201 0558 E28C 4B45\n",
        "C201 055D 11CD 4D20\n",
        "C201 055A E28C 464D\n",
        "C201 055F 11CD 2020\n",
        // 2A: text A/B flag A, segment 0.
        "C201 2540 4B45 4D20\n",
        "C201 0558 E28C 4B45\n",
        "C201 055D 11CD 4D20\n",
        "C201 055A E28C 464D\n",
        "C201 055F 11CD 2020\n",
        // Segment 1 ends the text with 0x0D and a space.
        "C201 2541 464D 0D20\n",
        "C201 0558 E28C 4B45\n",
        "C201 055D 11CD 4D20\n",
        "C201 055A E28C 464D\n",
        "C201 055F 11CD 2020\n",
        "C201 2540 4B45 4D20\n",
    };
    EXPECT_EQ(lines, expected);
    EXPECT_EQ(generator.groupCount(), 15u);
    EXPECT_EQ(generator.airTicks(), 15 * kTicksPerGroup);
}

struct BlockBCase {
    const char* name;
    std::function<void(EncoderState&)> set;
    std::uint16_t blockB;  // of the first group: 0A, segment 0
};

void PrintTo(const BlockBCase& c, std::ostream* out) {
    *out << c.name;
}

class BasicBlockB : public ::testing::TestWithParam<BlockBCase> {};

TEST_P(BasicBlockB, OneFieldAtATime) {
    EncoderState state;
    GetParam().set(state);
    GroupGenerator generator;
    EXPECT_EQ(generator.next(state)[1], GetParam().blockB);
}

const BlockBCase kBlockBCases[] = {
    {"Nothing", [](EncoderState&) {}, 0x0000},
    {"Tp", [](EncoderState& s) { s.tp = true; }, 0x0400},
    {"Pty31", [](EncoderState& s) { s.pty = 31; }, 0x03E0},
    {"PtyAbove31GoesOutAsNone", [](EncoderState& s) { s.pty = 40; }, 0x0000},
    {"Ta", [](EncoderState& s) { s.ta = true; }, 0x0010},
    {"Music", [](EncoderState& s) { s.ms = true; }, 0x0008},
    {"DynamicPtyIsSegment0sBit", [](EncoderState& s) { s.di.dynamicPty = true; }, 0x0004},
    {"StereoIsNot", [](EncoderState& s) { s.di.stereo = true; }, 0x0000},
};

INSTANTIATE_TEST_SUITE_P(Fields, BasicBlockB, ::testing::ValuesIn(kBlockBCases),
                         [](const auto& test) { return std::string(test.param.name); });

// Group type of each group, from block B: 0 for 0A, 2 for 2A, 4 for 4A.
unsigned typeOf(const Group& group) {
    return group[1] >> 12;
}

TEST(GroupGenerator, MixIsFourBasicToOneRadioTextWithClockAtEveryMinuteEdge) {
    CommandDecoder decoder;
    GroupGenerator generator;
    std::vector<Group> groups;
    const auto run = [&](std::size_t count) {
        while (groups.size() < count)
            groups.push_back(generator.next(decoder.state()));
    };
    // Nothing but 0A until a text is on air.
    run(100);
    for (const Group& group : groups)
        ASSERT_EQ(typeOf(group), 0u);

    const std::vector<std::uint8_t> commands = {55, 3,    'K',  'E', 'M', 60,
                                                52, 0xDA, 0xB8, 21,  30,  4};
    for (const std::uint8_t byte : commands)
        decoder.feed(byte, 0.0);
    // Ten minutes of air: the groups that start before 600 s.
    run(6851);
    std::vector<std::size_t> clockAt;
    std::size_t basic = 0;
    std::size_t radioText = 0;
    for (std::size_t i = 100; i < groups.size(); ++i) {
        switch (typeOf(groups[i])) {
            case 0:
                ++basic;
                break;
            case 2:
                ++radioText;
                break;
            case 4:
                clockAt.push_back(i);
                break;
            default:
                ADD_FAILURE() << "group type " << typeOf(groups[i]) << " at " << i;
        }
    }
    // The clock set at group 100 is announced at once, then with the first group that starts at
    // or after each minute edge: ceil((100 * 208 + m * 142500) / 208).
    std::vector<std::size_t> edges;
    for (std::size_t m = 0; m < 10; ++m)
        edges.push_back(100 + (m * kTicksPerMinute + kTicksPerGroup - 1) / kTicksPerGroup);
    EXPECT_EQ(clockAt, edges);
    // The clock groups take places of their own: the 4 to 1 pattern goes on around them.
    EXPECT_EQ(basic + radioText, groups.size() - 100 - clockAt.size());
    EXPECT_EQ(radioText, (basic + radioText) / 5);
}

TEST(GroupGenerator, StepsKeepTheirBeatAndCommand60StartsOver) {
    EncoderState state;
    state.onAirText = "HELLO WORLD FROM KEM";
    state.textGeneration = 1;
    state.switchTimeSeconds = 2;
    state.charsPerStep = 3;
    GroupGenerator generator;
    GroupMonitor monitor;
    // The air time of every change of the PS the stream carries, from segment 0's characters.
    std::vector<std::pair<double, std::string>> firstChars;
    const auto runUntil = [&](double seconds) {
        while (generator.airTicks() < seconds * kTicksPerSecond) {
            const Ticks at = generator.airTicks();
            const Group group = generator.next(state);
            if (typeOf(group) == 0 && (group[1] & 3) == 0) {
                const std::string chars = {static_cast<char>(group[3] >> 8),
                                           static_cast<char>(group[3] & 0xFF)};
                if (firstChars.empty() || firstChars.back().second != chars)
                    firstChars.emplace_back(static_cast<double>(at) / kTicksPerSecond, chars);
            }
        }
    };
    runUntil(5.0);
    // Command 60 (the same text again) between two groups: the window starts over with the
    // next cycle, and its steps follow from that group's start.
    const double restart = static_cast<double>(generator.airTicks()) / kTicksPerSecond;
    ++state.textGeneration;
    runUntil(8.5);

    // "HE" at 0, "LO" at 2, "WO" at 4, back to "HE" at the restart, "LO" 2 s after it.
    ASSERT_EQ(firstChars.size(), 5u);
    const char* const expected[] = {"HE", "LO", "WO", "HE", "LO"};
    const double stepAt[] = {0.0, 2.0, 4.0, restart, restart + 2.0};
    const double group = 208.0 / 2375;
    for (std::size_t i = 0; i < firstChars.size(); ++i) {
        EXPECT_EQ(firstChars[i].second, expected[i]) << i;
        const double cycleStart = firstChars[i].first;
        if (i == 3) {
            // A new text waits for the cycle on air to end: one cycle is 5 groups.
            EXPECT_GE(cycleStart, restart);
            EXPECT_LT(cycleStart, restart + 5 * group);
        } else {
            // A step goes with the first cycle whose segment 3 ends at or after it: the
            // cycle before ended earlier, and segment 0 comes once every 5 groups.
            EXPECT_GE(cycleStart + 4 * group, stepAt[i]) << i;
            EXPECT_LT(cycleStart, stepAt[i] + group) << i;
        }
    }
}

// Segment 0's two PS characters of each 0A group made until `seconds` of air.
std::vector<std::string> firstPsChars(GroupGenerator& generator, const EncoderState& state,
                                      double seconds) {
    std::vector<std::string> chars;
    while (generator.airTicks() < seconds * kTicksPerSecond) {
        const Group group = generator.next(state);
        if (typeOf(group) == 0 && (group[1] & 3) == 0)
            chars.push_back({static_cast<char>(group[3] >> 8), static_cast<char>(group[3] & 0xFF)});
    }
    return chars;
}

TEST(GroupGenerator, ZeroStepOrZeroTimeHoldsTheWindowWhereItIs) {
    EncoderState state;
    state.onAirText = "HELLO WORLD FROM KEM";
    state.textGeneration = 1;
    state.switchTimeSeconds = 2;
    state.charsPerStep = 3;
    GroupGenerator generator;
    EXPECT_EQ(firstPsChars(generator, state, 3.0).back(), "LO");

    state.switchTimeSeconds = 0;
    for (const std::string& chars : firstPsChars(generator, state, 20.0))
        ASSERT_EQ(chars, "LO");
    state.switchTimeSeconds = 2;
    state.charsPerStep = 0;
    for (const std::string& chars : firstPsChars(generator, state, 40.0))
        ASSERT_EQ(chars, "LO");

    // Stepping again: a whole time between changes first, then on from the held place.
    state.charsPerStep = 3;
    const std::vector<std::string> resumed = firstPsChars(generator, state, 42.5);
    EXPECT_EQ(resumed.front(), "LO");
    EXPECT_EQ(resumed.back(), "WO");
    EXPECT_EQ(nextPsOffset(9, 20, 0), 9u);
    EXPECT_EQ(nextPsOffset(3, 8, 3), 0u);
}

TEST(GroupLine, FourUpperCaseHexBlocks) {
    EXPECT_EQ(lineOf({0x0000, 0xABCD, 0x0F0F, 0xFFFF}), "0000 ABCD 0F0F FFFF\n");
    EXPECT_EQ(lineOf({0x1234, 0x5678, 0x9ABC, 0xDEF0}).size(), kGroupLineLength);
}

std::vector<std::string> monitorLines(const EncoderState& state, double seconds) {
    GroupGenerator generator;
    GroupMonitor monitor;
    std::vector<std::string> lines;
    while (generator.airTicks() < seconds * kTicksPerSecond) {
        const Ticks at = generator.airTicks();
        std::istringstream text(monitor.take(generator.next(state), at));
        for (std::string line; std::getline(text, line);)
            lines.push_back(line);
    }
    return lines;
}

TEST(GroupMonitor, ShowsEachChangeOnceWithItsAirTime) {
    CommandDecoder decoder;
    const std::vector<std::uint8_t> commands = {
        53,  0xC2, 0x01, 64,  10,  61,  1,   63,  1,   68,  1,    54,   2,   140, 17,  224, 58,
        2,   59,   3,    55,  20,  'H', 'E', 'L', 'L', 'O', ' ',  'W',  'O', 'R', 'L', 'D', ' ',
        'F', 'R',  'O',  'M', ' ', 'K', 'E', 'M', 60,  52,  0xDA, 0xB8, 21,  30,  0xF9};
    for (const std::uint8_t byte : commands)
        decoder.feed(byte, 0.0);
    const std::vector<std::string> lines = monitorLines(decoder.state(), 5.0);
    // Group 0 is the clock (set before the first group), then 0A segments 0-3 in groups 1-4
    // (AF complete with the second pair, DI with segment 3), a 2A group in every fifth place.
    // A PS is shown when segment 3 completes a cycle: the first window at group 4, each step
    // (at 2 s, 4 s) with the first cycle that ends at or after it.
    const std::vector<std::string> expected = {
        "0.000 PI C201",
        "0.000 PTY 10",
        "0.000 TP 1",
        "0.000 CT 2025-03-30 21:30 UTC, local offset -03:30",
        "0.088 TA 0",
        "0.088 MS 1",
        "0.175 AF 101.5 89.2 MHz",
        "0.350 DI stereo 1, artificial head 0, compressed 0, dynamic PTY 0",
        "0.350 PS \"HELLO WO\"",
        "2.102 PS \"LO WORLD\"",
        "4.291 PS \"WORLD FR\"",
    };
    // The RadioText's 6 segments come in groups 5, 10 ... 30; it is shown once whole.
    ASSERT_GE(lines.size(), expected.size());
    std::vector<std::string> withoutText;
    std::vector<std::string> texts;
    for (const std::string& line : lines)
        (line.find(" RT ") != std::string::npos ? texts : withoutText).push_back(line);
    EXPECT_EQ(withoutText, expected);
    EXPECT_EQ(texts, std::vector<std::string>{"2.627 RT \"HELLO WORLD FROM KEM\""});
}

// The monitor shows a PS as a receiver that takes the segments as they come: once all four
// have come since it last showed one. A window that moved on in the middle of a cycle shows
// there as the mix of two that such a receiver makes of it.
TEST(GroupMonitor, ShowsThePsAsASegmentReceiverWould) {
    const auto segments = [](const std::string& ps, unsigned first, unsigned last) {
        std::vector<Group> groups;
        for (unsigned segment = first; segment <= last; ++segment) {
            groups.push_back(
                {0xC201, static_cast<std::uint16_t>(segment), 0xE0CD,
                 static_cast<std::uint16_t>(ps[2 * segment] << 8 | ps[2 * segment + 1])});
        }
        return groups;
    };
    std::vector<Group> stream = segments("HELLO RA", 0, 3);
    for (const auto& part :
         {segments("HELLO RA", 0, 3), segments("HELLO RA", 0, 2), segments("O RADIO ", 3, 3),
          segments("O RADIO ", 0, 3), segments("DIO WORL", 0, 1)})
        stream.insert(stream.end(), part.begin(), part.end());

    GroupMonitor monitor;
    std::vector<std::string> shown;
    for (std::size_t i = 0; i < stream.size(); ++i) {
        std::istringstream text(monitor.take(stream[i], i * kTicksPerGroup));
        for (std::string line; std::getline(text, line);) {
            if (line.find(" PS ") != std::string::npos)
                shown.push_back(line);
        }
    }
    const std::vector<std::string> expected = {
        "0.263 PS \"HELLO RA\"",
        "0.963 PS \"HELLO O \"",
        "1.314 PS \"O RADIO \"",
    };
    EXPECT_EQ(shown, expected);
}

}  // namespace
}  // namespace kem::emulator

namespace kem::emulator {
namespace {

// A station with its text on air, and a Long PS and an eRT beside it.
EncoderState withUtf8Texts() {
    EncoderState state;
    state.pi = 0xC201;
    state.onAirText = "Seichas: Ariia";
    state.textGeneration = 1;
    state.longPs = "Радио Маяк";
    state.longPsGeneration = 1;
    state.ert = "Сейчас: Ария — Дайте мне";
    state.ertGeneration = 1;
    return state;
}

// The Long PS and eRT take one place after each pattern, so 0A keeps 4 groups in 6 and 2A one,
// each PS cycle stays whole (no other group between its segments 0 and 3), and a receiver
// reads both texts as their UTF-8 within 20 s, the eRT from the group its announcement names.
TEST(GroupGenerator, Utf8TextsTakeAPlaceAfterEachPatternAndLeaveThePsWhole) {
    const EncoderState state = withUtf8Texts();
    GroupGenerator generator;
    std::vector<Group> groups;
    while (generator.airTicks() < 20 * kTicksPerSecond)
        groups.push_back(generator.next(state));
    std::array<std::size_t, 32> counts{};
    for (std::size_t i = 0; i < groups.size(); ++i) {
        ++counts[groups[i][1] >> 11];
        const bool basic = groups[i][1] >> 11 == 0;
        if (basic && (groups[i][1] & 0x3) != 3 && i + 1 < groups.size()) {
            ASSERT_EQ(groups[i + 1][1] >> 11, 0u) << "a PS cycle split at group " << i;
            ASSERT_EQ(groups[i + 1][1] & 0x3, (groups[i][1] & 0x3) + 1u);
        }
    }
    const std::size_t total = groups.size();
    const std::size_t utf8 = counts[15 << 1] + counts[12 << 1] + counts[3 << 1];
    EXPECT_EQ(counts[0] + counts[2 << 1] + utf8, total);
    EXPECT_NEAR(static_cast<double>(counts[0]) / total, 4.0 / 6, 0.01);
    EXPECT_NEAR(static_cast<double>(counts[2 << 1]) / total, 1.0 / 6, 0.01);
    EXPECT_NEAR(static_cast<double>(utf8) / total, 1.0 / 6, 0.01);
    EXPECT_NEAR(static_cast<double>(counts[15 << 1]), static_cast<double>(utf8) / 2, 1.0);

    const test::Utf8Readback got = test::readUtf8Texts(groups);
    ASSERT_EQ(got.longPs.size(), 1u);
    EXPECT_EQ(got.longPs[0].text, "Радио Маяк");
    ASSERT_EQ(got.ert.size(), 1u);
    EXPECT_EQ(got.ert[0].text, "Сейчас: Ария — Дайте мне");
    EXPECT_EQ(got.ertGroupCode, 12u << 1);
    EXPECT_EQ(got.ertMessage, 0x0001);
}

// Without a Long PS or eRT the stream is the one it always was: no 15A, 12A or 3A.
TEST(GroupGenerator, WithoutUtf8TextsNoPlaceIsTaken) {
    EncoderState state = withUtf8Texts();
    state.longPs.reset();
    state.ert.reset();
    GroupGenerator generator;
    for (int i = 0; i < 600; ++i) {
        const unsigned type = generator.next(state)[1] >> 11;
        ASSERT_TRUE(type == 0 || type == 2 << 1) << "group type code " << type << " at " << i;
    }
}

TEST(GroupMonitor, ShowsTheLongPsAndTheErtAsUtf8) {
    std::vector<std::string> shown;
    for (const std::string& line : monitorLines(withUtf8Texts(), 20.0)) {
        if (line.find(" LPS ") != std::string::npos || line.find(" ERT ") != std::string::npos)
            shown.push_back(line.substr(line.find(' ') + 1));
    }
    EXPECT_EQ(shown,
              (std::vector<std::string>{"LPS \"Радио Маяк\"", "ERT \"Сейчас: Ария — Дайте мне\""}));
}

}  // namespace
}  // namespace kem::emulator
