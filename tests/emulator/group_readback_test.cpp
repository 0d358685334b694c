// The group stream read back by libv4l2rds, an RDS decoder no one here wrote: commands go
// through the encoder's own decoder between groups, as on the serial line, and what the library
// makes of the groups must be what the commands said.
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "command_decoder.h"
#include "group_generator.h"
#include "rds_readback.h"

namespace kem::emulator {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Bytes textOnAir(const std::string& text) {
    Bytes bytes{55, static_cast<std::uint8_t>(text.size())};
    bytes.insert(bytes.end(), text.begin(), text.end());
    bytes.push_back(60);
    return bytes;
}

Bytes clockCommand(std::uint32_t mjd, std::uint8_t hour, std::uint8_t minute, int offset) {
    const auto word = static_cast<std::uint16_t>(mjd << 1);  // the MJD's low 15 bits, shifted
    return {52,
            static_cast<std::uint8_t>(word >> 8),
            static_cast<std::uint8_t>(word & 0xFF),
            hour,
            minute,
            static_cast<std::uint8_t>(static_cast<std::int8_t>(offset))};
}

// The encoder on air: commands reach it between two groups.
class OnAir {
public:
    void send(const Bytes& bytes) {
        for (const std::uint8_t byte : bytes)
            decoder_.feed(byte, 0.0);
    }

    void runUntil(double seconds) {
        while (generator_.airTicks() < seconds * kTicksPerSecond)
            groups_.push_back(generator_.next(decoder_.state()));
    }

    // Air time at which the next group starts.
    [[nodiscard]] double now() const {
        return static_cast<double>(generator_.airTicks()) / kTicksPerSecond;
    }
    [[nodiscard]] const std::vector<test::RdsGroup>& groups() const { return groups_; }

private:
    CommandDecoder decoder_;
    GroupGenerator generator_;
    std::vector<test::RdsGroup> groups_;
};

struct FieldsCase {
    const char* name;
    Bytes commands;
    std::uint16_t pi;
    std::uint8_t pty;
    bool tp, ta, ms;
    std::uint8_t di;  // libv4l2rds bits: 1 stereo, 2 artificial head, 4 compressed, 8 dynamic PTY
    std::vector<double> afMHz;
};

void PrintTo(const FieldsCase& c, std::ostream* out) {
    *out << c.name;
}

class BasicFields : public ::testing::TestWithParam<FieldsCase> {};

TEST_P(BasicFields, LibraryReadsWhatTheCommandsSet) {
    const FieldsCase& c = GetParam();
    OnAir air;
    air.send(c.commands);
    air.runUntil(3.0);
    const test::Readback got = test::readBack(air.groups());

    EXPECT_EQ(got.pi, c.pi);
    EXPECT_EQ(got.pty, c.pty);
    EXPECT_EQ(got.tp, c.tp);
    EXPECT_EQ(got.ta, c.ta);
    EXPECT_EQ(got.ms, c.ms);
    EXPECT_EQ(got.di, c.di);
    EXPECT_EQ(got.afAnnounced, c.afMHz.size());
    EXPECT_EQ(got.afMHz, c.afMHz);
    EXPECT_EQ(got.afComplete, !c.afMHz.empty());
    EXPECT_EQ(got.groupErrors, 0u);
}

// libv4l2rds takes PI and PTY only when they differ from its initial 0, so every case sets both.
const Bytes kIdentity = {53, 0x12, 0x34, 64, 5};

const FieldsCase kFieldsCases[] = {
    {"AllSet",
     {53, 0xC2, 0x01, 64, 10, 61, 1, 62, 1, 63, 1, 65, 1, 66, 1, 67, 1, 68, 1, 54, 3, 1, 204, 140},
     0xC201,
     10,
     true,
     true,
     true,
     0x0F,
     {87.6, 107.9, 101.5}},
    {"AllClear", {53, 0xFF, 0xFF, 64, 31}, 0xFFFF, 31, false, false, false, 0x00, {}},
    {"StereoOnly", kIdentity + Bytes{68, 1}, 0x1234, 5, false, false, false, 0x01, {}},
    {"ArtificialHeadOnly", kIdentity + Bytes{67, 1}, 0x1234, 5, false, false, false, 0x02, {}},
    {"CompressedOnly", kIdentity + Bytes{66, 1}, 0x1234, 5, false, false, false, 0x04, {}},
    {"DynamicPtyOnly", kIdentity + Bytes{65, 1}, 0x1234, 5, false, false, false, 0x08, {}},
    {"TwoFrequenciesAndAFiller",
     kIdentity + Bytes{54, 2, 140, 17, 224},
     0x1234,
     5,
     false,
     false,
     false,
     0,
     {101.5, 89.2}},
    {"CodesThatNameNoFrequencyAreLeftOut",
     kIdentity + Bytes{54, 3, 140, 224, 0},
     0x1234,
     5,
     false,
     false,
     false,
     0,
     {101.5}},
    {"LaterCommandsWin",
     kIdentity + Bytes{61, 1, 61, 0, 54, 1, 1, 224, 224, 54, 0, 224, 224, 224, 53, 0xAB, 0xCD},
     0xABCD,
     5,
     false,
     false,
     false,
     0,
     {}},
};

INSTANTIATE_TEST_SUITE_P(Settings, BasicFields, ::testing::ValuesIn(kFieldsCases),
                         [](const auto& test) { return std::string(test.param.name); });

// The PS a receiver shows while the text steps: every window in turn, none mixed from two, each
// within a second of its step even for a receiver that, like libv4l2rds, waits for every
// segment twice.
struct StepCase {
    const char* name;
    std::string text;
    std::uint8_t charsPerStep;
    std::uint8_t switchSeconds;
    double seconds;
    std::vector<std::string> windows;  // one per step, from 0 s
};

void PrintTo(const StepCase& c, std::ostream* out) {
    *out << c.name;
}

class PsSequence : public ::testing::TestWithParam<StepCase> {};

TEST_P(PsSequence, LibraryShowsEachWindowInTurn) {
    const StepCase& c = GetParam();
    OnAir air;
    air.send(Bytes{53, 0x12, 0x34, 58, c.switchSeconds, 59, c.charsPerStep} + textOnAir(c.text));
    air.runUntil(c.seconds);
    const test::Readback got = test::readBack(air.groups());

    std::vector<std::string> shown;
    for (const test::ReceivedPs& ps : got.ps)
        shown.push_back(ps.text);
    EXPECT_EQ(shown, c.windows);
    for (std::size_t step = 0; step < got.ps.size(); ++step) {
        const double stepAt = static_cast<double>(step * c.switchSeconds);
        const double shownAt = test::groupStart(got.ps[step].group + 1);  // the group's end
        EXPECT_GT(shownAt, stepAt) << "step " << step;
        EXPECT_LE(shownAt - stepAt, 1.0) << "step " << step;
    }
}

const StepCase kStepCases[] = {
    {"ThreeCharactersEveryTwoSeconds",
     "HELLO WORLD FROM KEM",
     3,
     2,
     30.0,
     {"HELLO WO", "LO WORLD", "WORLD FR", "LD FROM ", "FROM KEM", "M KEM HE", "EM HELLO",
      "HELLO WO", "LO WORLD", "WORLD FR", "LD FROM ", "FROM KEM", "M KEM HE", "EM HELLO",
      "HELLO WO"}},
    // A window a second, the shortest time between changes: each must be shown before the next.
    {"EightCharactersEverySecond",
     "ABCDEFGHIJKL",
     8,
     1,
     12.0,
     {"ABCDEFGH", "IJKL ABC", "DEFGHIJK", "L ABCDEF", "GHIJKL A", "BCDEFGHI", "JKL ABCD",
      "EFGHIJKL", " ABCDEFG", "HIJKL AB", "CDEFGHIJ", "KL ABCDE"}},
    {"ShortTextStandsStill", "KEM FM", 3, 1, 10.0, {"KEM FM  "}},
};

INSTANTIATE_TEST_SUITE_P(Texts, PsSequence, ::testing::ValuesIn(kStepCases),
                         [](const auto& test) { return std::string(test.param.name); });

TEST(NewText, Command60StartsTheTextOverAndTogglesTheRadioTextFlag) {
    OnAir air;
    air.send(Bytes{53, 0x12, 0x34, 58, 2, 59, 3} + textOnAir("HELLO WORLD FROM KEM"));
    air.runUntil(5.0);
    const double second = air.now();
    air.send(textOnAir("SECOND TEXT ON AIR"));
    air.runUntil(12.0);
    // The same text once more: still a new start.
    const double third = air.now();
    air.send({60});
    air.runUntil(20.0);
    const test::Readback got = test::readBack(air.groups());

    std::vector<std::pair<std::string, double>> shown;
    for (const test::ReceivedPs& ps : got.ps)
        shown.emplace_back(ps.text, test::groupStart(ps.group + 1));
    const std::vector<std::pair<std::string, double>> steps = {
        {"HELLO WO", 0.0},          {"LO WORLD", 2.0},          {"WORLD FR", 4.0},
        {"SECOND T", second},       {"OND TEXT", second + 2.0}, {" TEXT ON", second + 4.0},
        {"XT ON AI", second + 6.0}, {"SECOND T", third},        {"OND TEXT", third + 2.0},
        {" TEXT ON", third + 4.0},  {"XT ON AI", third + 6.0},
    };
    ASSERT_EQ(shown.size(), steps.size());
    for (std::size_t i = 0; i < steps.size(); ++i) {
        EXPECT_EQ(shown[i].first, steps[i].first) << i;
        EXPECT_GT(shown[i].second, steps[i].second) << i;
        EXPECT_LE(shown[i].second - steps[i].second, 1.0) << i;
    }

    ASSERT_EQ(got.radioTexts.size(), 3u);
    EXPECT_EQ(got.radioTexts[0].text, "HELLO WORLD FROM KEM");
    EXPECT_EQ(got.radioTexts[1].text, "SECOND TEXT ON AIR");
    EXPECT_EQ(got.radioTexts[2].text, "SECOND TEXT ON AIR");
    EXPECT_NE(got.radioTexts[0].abFlag, got.radioTexts[1].abFlag);
    EXPECT_NE(got.radioTexts[1].abFlag, got.radioTexts[2].abFlag);
    EXPECT_GT(test::groupStart(got.radioTexts[1].group), second);
    EXPECT_GT(test::groupStart(got.radioTexts[2].group), third);
}

class RadioText : public ::testing::TestWithParam<std::string> {};

TEST_P(RadioText, LibraryReadsTheWholeText) {
    OnAir air;
    air.send(Bytes{53, 0x12, 0x34} + textOnAir(GetParam()));
    // 16 segments at one group in five: 7 s.
    air.runUntil(8.0);
    const test::Readback got = test::readBack(air.groups());
    EXPECT_EQ(got.radioText, GetParam());
}

INSTANTIATE_TEST_SUITE_P(Lengths, RadioText,
                         ::testing::Values("", "KEM", "ABCD", std::string(63, 'R'),
                                           std::string(64, 'T'),
                                           "Radio KEM 101.5 FM: news, music and the weather"),
                         [](const auto& test) {
                             return "Length" + std::to_string(test.param.size());
                         });

TEST(RadioText, NoneBeforeATextGoesOnAir) {
    OnAir air;
    air.send({53, 0x12, 0x34, 55, 3, 'K', 'E', 'M'});  // stored, not on air
    air.runUntil(10.0);
    const test::Readback got = test::readBack(air.groups());
    EXPECT_EQ(got.groupTypes[2], 0u);
    EXPECT_EQ(got.groupTypes[0], air.groups().size());
}

struct ClockCase {
    const char* name;
    std::uint32_t mjd;
    std::uint8_t hour;
    std::uint8_t minute;
    int offset;  // half hours, as sent
    // The 4A groups at 0, 60 and 120 s: MJD, hour, minute.
    std::vector<std::array<unsigned, 3>> announced;
    int offsetOnAir;
};

void PrintTo(const ClockCase& c, std::ostream* out) {
    *out << c.name;
}

class ClockTime : public ::testing::TestWithParam<ClockCase> {};

TEST_P(ClockTime, OneGroupAtEachMinuteEdgeRunningOnFromTheSetting) {
    const ClockCase& c = GetParam();
    const test::ScopedUtcZone utc;
    OnAir air;
    air.send(Bytes{53, 0x12, 0x34} + clockCommand(c.mjd, c.hour, c.minute, c.offset));
    air.runUntil(150.0);
    const test::Readback got = test::readBack(air.groups());

    ASSERT_EQ(got.clocks.size(), c.announced.size());
    for (std::size_t m = 0; m < got.clocks.size(); ++m) {
        const test::ReceivedClock& clock = got.clocks[m];
        // The first group that starts at or after the minute edge.
        EXPECT_EQ(clock.group, (m * 142500 + 207) / 208) << m;
        EXPECT_EQ((std::array<unsigned, 3>{clock.mjd, clock.hour, clock.minute}), c.announced[m])
            << m;
        EXPECT_EQ(clock.offsetHalfHours, c.offsetOnAir) << m;
        // The library takes the time when the same MJD came twice; its time is the local date
        // and time read in the machine's zone, UTC here.
        const bool sameDay = m > 0 && got.clocks[m - 1].mjd == clock.mjd;
        ASSERT_EQ(clock.libraryTime.has_value(), sameDay) << m;
        if (sameDay) {
            const std::time_t local =
                test::utcSeconds(clock.mjd, clock.hour, clock.minute) + c.offsetOnAir * 1800;
            EXPECT_TRUE(test::libraryTimeIs(*clock.libraryTime, local))
                << m << ": " << *clock.libraryTime << " for " << local;
        }
    }
    EXPECT_EQ(got.groupErrors, 0u);
}

// Offsets keep the local time within the UTC day where libv4l2rds works it out: its 8-bit
// hour and minute fields wrap below local midnight.
const ClockCase kClockCases[] = {
    {"Ordinary", 60764, 21, 30, 4, {{60764, 21, 30}, {60764, 21, 31}, {60764, 21, 32}}, 4},
    {"NegativeOffset", 60764, 21, 30, -7, {{60764, 21, 30}, {60764, 21, 31}, {60764, 21, 32}}, -7},
    {"MidnightTurnsTheDate", 60000, 23, 59, 2, {{60000, 23, 59}, {60001, 0, 0}, {60001, 0, 1}}, 2},
    {"MinuteOutOfRangeCarriesIntoTheHour",
     60764,
     10,
     75,
     0,
     {{60764, 11, 15}, {60764, 11, 16}, {60764, 11, 17}},
     0},
    // The date word holds 15 bits of the MJD: 2000-01-01 to 2089-09-17 are the days it names.
    {"FirstDayOfTheRange", 51544, 0, 0, 0, {{51544, 0, 0}, {51544, 0, 1}, {51544, 0, 2}}, 0},
    {"LastDayOfTheRange", 84311, 12, 0, 0, {{84311, 12, 0}, {84311, 12, 1}, {84311, 12, 2}}, 0},
    {"OffsetBeyondTheFieldIsCapped",
     60764,
     1,
     0,
     100,
     {{60764, 1, 0}, {60764, 1, 1}, {60764, 1, 2}},
     31},
};

INSTANTIATE_TEST_SUITE_P(Settings, ClockTime, ::testing::ValuesIn(kClockCases),
                         [](const auto& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace kem::emulator
