// What the window makes of an encoder's answers: the fields a read changes, the encoder's clock
// and version as shown, and when the window asks and sets the clock.
#include "encoder_answers.h"

#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "held_configuration.h"

namespace kem::encoder {
namespace {

using settings::Field;
using namespace std::chrono_literals;

const std::string kCodePage = "CP1251";

// The window as the settings left it, the station heldConfiguration() answers.
Configuration shownWindow() {
    Configuration c;
    c.programmeServiceName = U"KEM FM";
    c.programmeIdentification = U"C201";
    c.fragments = {U"Hello"};
    c.flags[kTp] = true;
    c.flags[kStereo] = true;
    c.programmeTypeIndex = 10;
    c.af = {U"876", U"1015", U""};
    c.switchTime = U"5";
    c.symbolCount = U"6";
    return c;
}

TEST(FieldsFromEncoder, TakesWhatWouldGoOnAirOtherwise) {
    struct Case {
        const char* name;
        void (*window)(Configuration&);
        void (*held)(EncoderConfiguration&);
        std::vector<Field> differing;
        void (*check)(const Configuration&);
    };
    const auto nothing = [](const Configuration&) {};
    const std::vector<Case> cases = {
        {"Same", [](Configuration&) {}, [](EncoderConfiguration&) {}, {}, nothing},
        // The PI as a number: a lower-case field sends the same PI.
        {"PiCase",
         [](Configuration& c) { c.programmeIdentification = U"c201"; },
         [](EncoderConfiguration&) {},
         {},
         nothing},
        {"Pi",
         [](Configuration&) {},
         [](EncoderConfiguration& h) { h.pi = 0x0A0B; },
         {Field::ProgrammeIdentification},
         [](const Configuration& c) { EXPECT_EQ(c.programmeIdentification, U"0A0B"); }},
        // The encoder's padding is no character of the station's name.
        {"Ps",
         [](Configuration&) {},
         [](EncoderConfiguration& h) { h.ps = "RADIO   "; },
         {Field::ProgrammeServiceName},
         [](const Configuration& c) { EXPECT_EQ(c.programmeServiceName, U"RADIO"); }},
        // The text laid into the fragments as a load lays it.
        {"Text",
         [](Configuration&) {},
         [](EncoderConfiguration& h) { h.radioText = "Now playing: KEM FM morning show  "; },
         {Field::OutputText},
         [](const Configuration& c) {
             EXPECT_EQ(c.fragments[0], U"Now play");
             EXPECT_EQ(c.fragments[2], U" FM morn");
             EXPECT_EQ(c.fragments[3], U"ing show");
             EXPECT_EQ(c.fragments[4], U"");
         }},
        // An encoder without RadioText: its dynamic PS text is the output text.
        {"DynamicPsText",
         [](Configuration&) {},
         [](EncoderConfiguration& h) {
             h.radioText.reset();
             h.dynamicPs = "Other";
         },
         {Field::OutputText},
         [](const Configuration& c) { EXPECT_EQ(c.fragments[0], U"Other"); }},
        // A Cyrillic text goes on air transliterated: the encoder's Latin letters are that text.
        {"TransliteratedText",
         [](Configuration& c) { c.fragments = {U"Привет"}; },
         [](EncoderConfiguration& h) { h.radioText = "Privet"; },
         {},
         nothing},
        {"Flags",
         [](Configuration&) {},
         [](EncoderConfiguration& h) {
             h.tp = false;
             h.ta = true;
             h.di = 0x02 | 0x08;  // artificial head, dynamic PTY
         },
         {Field::TrafficProgramme, Field::TrafficAnnouncement, Field::Stereo, Field::ArtificialHead,
          Field::NoStaticProgrammeType},
         nothing},
        {"Pty",
         [](Configuration&) {},
         [](EncoderConfiguration& h) { h.pty = 3; },
         {Field::ProgrammeType},
         [](const Configuration& c) { EXPECT_EQ(c.programmeTypeIndex, 3); }},
        // No selection goes on air as "None".
        {"NoPtySelected",
         [](Configuration& c) { c.programmeTypeIndex = -1; },
         [](EncoderConfiguration& h) { h.pty = 0; },
         {},
         nothing},
        // The window lists 16 types: a type beyond them stays as the window shows.
        {"PtyBeyondTheList",
         [](Configuration&) {},
         [](EncoderConfiguration& h) { h.pty = 20; },
         {},
         nothing},
        // Frequencies in the encoder's order, at most three, fillers and counts left out.
        {"Af",
         [](Configuration&) {},
         [](EncoderConfiguration& h) {
             h.af = std::vector<std::uint8_t>{140, 205, 17, 1, 60};
         },
         {Field::Af1, Field::Af2, Field::Af3},
         [](const Configuration& c) {
             EXPECT_EQ(c.af, (panels::AfTexts{U"1015", U"892", U"876"}));
         }},
        {"NoAf",
         [](Configuration&) {},
         [](EncoderConfiguration& h) { h.af.emplace(); },
         {Field::Af1, Field::Af2},
         [](const Configuration& c) {
             EXPECT_EQ(c.af, (panels::AfTexts{U"", U"", U""}));
         }},
        // What the encoder didn't answer stays; so does the pacing, which no protocol carries.
        {"Unanswered",
         [](Configuration&) {},
         [](EncoderConfiguration& h) { h = EncoderConfiguration{}; },
         {},
         nothing},
    };
    const auto library = linkedRdsDll();
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        Configuration window = shownWindow();
        test.window(window);
        EncoderConfiguration held = heldConfiguration();
        test.held(held);
        const FieldsFromEncoder taken = fieldsFromEncoder(*library, held, window, kCodePage);
        EXPECT_EQ(taken.differing, test.differing);
        test.check(taken.window);
        EXPECT_EQ(taken.window.switchTime, window.switchTime);
        EXPECT_EQ(taken.window.symbolCount, window.symbolCount);
    }
}

TEST(EncoderClockText, ShowsTheEncodersLocalTime) {
    struct Case {
        const char* name;
        EncoderClock clock;
        const char* field;
        const char* detail;
    };
    const Case cases[] = {
        // UECP keeps UTC and the offset: 21:30 UTC at +4 h is 01:30 the next day.
        {"UtcPastMidnight",
         {2012, 9, 25, 21, 30, 5, 8, true},
         "01:30",
         "26.09.2012 01:30:05 (UTC+04:00)"},
        // West of UTC, back over a year's end.
        {"UtcBeforeNewYear",
         {2013, 1, 1, 2, 15, 0, -7, true},
         "22:45",
         "31.12.2012 22:45:00 (UTC-03:30)"},
        // The ASCII family keeps local time: shown as kept.
        {"Local", {2012, 9, 26, 1, 30, 0, 8, false}, "01:30", "26.09.2012 01:30:00 (UTC+04:00)"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        EXPECT_EQ(clockFieldText(test.clock), test.field);
        EXPECT_EQ(clockDetailText(test.clock), test.detail);
    }
}

TEST(EncoderVersionText, NamesTheVersionNumber) {
    const std::pair<const char*, const char*> cases[] = {
        {"2.1", "v.2.1"},
        {"  rds-emulator 1.9 ", "v.1.9"},
        {"P132 2.1e build 7", "v.7"},
        {"Firmware B", "Firmware B"},
        {"", ""},
    };
    for (const auto& [version, shown] : cases)
        EXPECT_EQ(versionLabelText(version), shown) << version;
}

class EncoderScheduleTest : public testing::Test {
protected:
    // 2026-12-16 10:59:58 UTC, and seconds after it.
    static EncoderSchedule::TimePoint at(int secondsAfter) {
        return std::chrono::sys_days{std::chrono::year{2026} / 12 / 16} + 10h + 59min + 58s +
               std::chrono::seconds{secondsAfter};
    }
    EncoderSchedule schedule;
};

TEST_F(EncoderScheduleTest, ReadsTheClockAtStartAndEachMinuteAndSetsItAtEachHour) {
    struct Tick {
        int second;
        bool automatic;
        bool readClock;
        bool setClock;
    };
    // The start reads the clock and sets nothing, even with the automatic clock on.
    const Tick ticks[] = {
        {0, true, true, false},      // 10:59:58, the window's start
        {1, true, false, false},     // 10:59:59
        {2, true, true, true},       // 11:00:00: a new minute and a new hour
        {3, true, false, false},     // 11:00:01
        {62, true, true, false},     // 11:01:00
        {3602, false, true, false},  // 12:00:00 with the automatic clock off
        {3603, true, false, false},  // checked within the hour: the next hour's start sets it
        {7202, true, true, true},    // 13:00:00
        {1, true, true, true},       // the computer's clock put back an hour and more
    };
    for (const Tick& tick : ticks) {
        SCOPED_TRACE(tick.second);
        const auto due = schedule.tick(at(tick.second), 0, tick.automatic, false);
        EXPECT_EQ(due.readClock, tick.readClock);
        EXPECT_EQ(due.setClock, tick.setClock);
        EXPECT_FALSE(due.readOnAir);
    }
}

// Hours are the local ones: at UTC+5:30 the hour begins at hh:30 UTC.
TEST_F(EncoderScheduleTest, TheHourIsLocal) {
    constexpr long kIndia = 5 * 3600 + 30 * 60;
    EXPECT_FALSE(schedule.tick(at(0), kIndia, true, false).setClock);    // the start
    EXPECT_FALSE(schedule.tick(at(2), kIndia, true, false).setClock);    // 11:00 UTC, 16:30 local
    EXPECT_TRUE(schedule.tick(at(1802), kIndia, true, false).setClock);  // 11:30 UTC, 17:00 local
    EncoderSchedule utc;
    EXPECT_FALSE(utc.tick(at(1), 0, true, false).setClock);
    EXPECT_TRUE(utc.tick(at(2), 0, true, false).setClock);
}

TEST_F(EncoderScheduleTest, TheMonitorAsksEverySecondAndPausesAfterAFailure) {
    EXPECT_TRUE(schedule.tick(at(0), 0, false, true).readOnAir);
    EXPECT_TRUE(schedule.tick(at(1), 0, false, true).readOnAir);
    EXPECT_FALSE(schedule.tick(at(2), 0, false, false).readOnAir) << "monitor off";
    schedule.onAirFailed(at(3));
    for (int second = 3; second < 13; ++second)
        EXPECT_FALSE(schedule.tick(at(second), 0, false, true).readOnAir) << second;
    EXPECT_TRUE(schedule.tick(at(13), 0, false, true).readOnAir);
}

}  // namespace
}  // namespace kem::encoder
