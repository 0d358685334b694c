#include "clock.h"

#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "recording_library.h"
#include "scoped_env.h"

namespace kem::encoder {

// Hour and minute in decimal, the date and offset bytes in hex, as an encoder's
// monitor shows them.
void PrintTo(const ClockBytes& b, std::ostream* os) {
    char text[64];
    std::snprintf(text, sizeof text, "{date %02X %02X, %02u:%02u, offset 0x%02X}", b.dateHigh,
                  b.dateLow, b.hour, b.minute, b.offset);
    *os << text;
}

namespace {

using namespace std::chrono;

// --- Modified Julian Day and date word -------------------------------------

struct MjdCase {
    int year;
    int month;
    int day;
    std::int32_t mjd;
};

// clang-format off
constexpr MjdCase kMjdCases[] = {
    {2012, 9, 25, 56195},
    {2013, 1, 15, 56307},
    {1900, 1, 1, 15020},  // (Y - L) = -1: truncation toward zero, not floor
    {1900, 2, 28, 15078},
    {1900, 3, 1, 15079},
    {2000, 1, 1, 51544},
    {2000, 2, 29, 51603},
    {2024, 2, 29, 60369},
    {2024, 3, 1, 60370},
    {2100, 2, 28, 88127},
};
// clang-format on

TEST(ModifiedJulianDay, KnownDates) {
    for (const MjdCase& c : kMjdCases) {
        EXPECT_EQ(modifiedJulianDay(c.year, c.month, c.day), c.mjd)
            << c.year << '-' << c.month << '-' << c.day;
    }
}

// The broadcast formula in floating point, as the standard writes it.
std::int32_t floatingMjd(int year, int month, int day) {
    const int y = year - 1900;
    const int l = (month == 1 || month == 2) ? 1 : 0;
    return 14956 + day + static_cast<std::int32_t>(std::trunc((y - l) * 365.25)) +
           static_cast<std::int32_t>(std::trunc((month + 1 + 12 * l) * 30.6001));
}

TEST(ModifiedJulianDay, MatchesTheFloatingFormulaOnEveryDayFrom1900To2100) {
    for (sys_days d = sys_days{1900y / January / 1}; d <= sys_days{2100y / December / 31};
         d += days{1}) {
        const year_month_day ymd{d};
        const int y = int{ymd.year()};
        const int m = static_cast<int>(unsigned{ymd.month()});
        const int dd = static_cast<int>(unsigned{ymd.day()});
        ASSERT_EQ(modifiedJulianDay(y, m, dd), floatingMjd(y, m, dd)) << y << '-' << m << '-' << dd;
    }
}

TEST(ModifiedJulianDay, CountsTrueDaysUntilFebruary2100) {
    constexpr int kMjdOfUnixEpoch = 40587;  // 1 January 1970
    for (sys_days d = sys_days{1900y / January / 1}; d <= sys_days{2100y / February / 28};
         d += days{1}) {
        const year_month_day ymd{d};
        const int y = int{ymd.year()};
        const int m = static_cast<int>(unsigned{ymd.month()});
        const int dd = static_cast<int>(unsigned{ymd.day()});
        ASSERT_EQ(modifiedJulianDay(y, m, dd), d.time_since_epoch().count() + kMjdOfUnixEpoch)
            << y << '-' << m << '-' << dd;
    }
    // The formula takes 2100 for a leap year: from March 2100 it is a day ahead.
    EXPECT_EQ(modifiedJulianDay(2100, 3, 1),
              sys_days{2100y / March / 1}.time_since_epoch().count() + kMjdOfUnixEpoch + 1);
}

TEST(DateWord, IsTwiceTheMjdModulo65536) {
    struct Case {
        std::int32_t mjd;
        std::uint16_t word;
    };
    constexpr Case kCases[] = {
        {56195, 0xB706},                   // 25 September 2012
        {56307, 0xB7E6},                   // 15 January 2013
        {32767, 0xFFFE}, {32768, 0x0000},  // bit 15 of the MJD is not sent
        {65535, 0xFFFE}, {65536, 0x0000}, {0, 0x0000},
    };
    for (const Case& c : kCases)
        EXPECT_EQ(dateWord(c.mjd), c.word) << "MJD " << c.mjd;
}

// --- Offset ----------------------------------------------------------------

TEST(OffsetHalfHours, RoundsToTheNearestHalfHourHalvesAwayFromZero) {
    struct Case {
        long seconds;
        int halfHours;
    };
    constexpr Case kCases[] = {
        {0, 0},
        {4 * 3600, 8},
        {-5 * 3600, -10},
        {5 * 3600 + 30 * 60, 11},     // India
        {-(3 * 3600 + 30 * 60), -7},  // Newfoundland
        {5 * 3600 + 45 * 60, 12},     // Nepal: 11.5 half hours
        {-(5 * 3600 + 45 * 60), -12},
        {14 * 3600, 28},  // Line Islands, the farthest east
        {899, 0},
        {900, 1},
        {-899, 0},
        {-900, -1},
        {2699, 1},
        {2700, 2},
        {127 * 1800 + 899, 127},
        {LONG_MAX, 127},
        {LONG_MIN, -128},
    };
    for (const Case& c : kCases)
        EXPECT_EQ(offsetHalfHours(c.seconds), c.halfHours) << c.seconds << " s";
}

// --- The clock bytes at an instant in a time zone ---------------------------

std::filesystem::path zoneFile(const std::string& zone) {
    const char* dir = std::getenv("TZDIR");
    return std::filesystem::path(dir && *dir ? dir : "/usr/share/zoneinfo") / zone;
}

std::time_t utcInstant(year_month_day date, int hour, int minute, int second) {
    return static_cast<std::time_t>(
        (sys_days{date} + hours{hour} + minutes{minute} + seconds{second})
            .time_since_epoch()
            .count());
}

struct ZoneCase {
    const char* name;
    const char* zone;
    year_month_day utcDate;
    int utcHour;
    int utcMinute;
    int utcSecond;
    ClockBytes expected;
};

// Instants are given in UTC; the comments give the local time in the zone.
// clang-format off
const ZoneCase kZoneCases[] = {
    // Local 01:30 on 25 Sep 2012: the hour and the date are those of 24 Sep UTC.
    {"Dubai", "Asia/Dubai", 2012y / September / 24, 21, 30, 0, {0xB7, 0x04, 21, 30, 8}},
    // Local 22:10 on 14 Jan 2013, EST: UTC is already 15 Jan.
    {"NewYorkWinter", "America/New_York", 2013y / January / 15, 3, 10, 0,
     {0xB7, 0xE6, 3, 10, 0xF6}},
    // Local 12:00 EDT.
    {"NewYorkSummer", "America/New_York", 2024y / July / 4, 16, 0, 0, {0xD8, 0x9E, 16, 0, 0xF8}},
    // Local 10:05: the minute sent is the UTC minute.
    {"Kolkata", "Asia/Kolkata", 2024y / March / 15, 4, 35, 0, {0xD7, 0xC0, 4, 35, 11}},
    // Local 23:15 on 9 Jan, UTC-3:30.
    {"StJohns", "America/St_Johns", 2024y / January / 10, 2, 45, 0, {0xD7, 0x3E, 2, 45, 0xF9}},
    // Local 14:20 CEST.
    {"BerlinSummer", "Europe/Berlin", 2024y / July / 15, 12, 20, 0, {0xD8, 0xB4, 12, 20, 4}},
    // Local 13:20 CET.
    {"BerlinWinter", "Europe/Berlin", 2024y / January / 15, 12, 20, 0, {0xD7, 0x48, 12, 20, 2}},
    // Local 08:15 on 1 Jan 2013: the date is 31 Dec 2012 UTC, across the year.
    {"TokyoNewYear", "Asia/Tokyo", 2012y / December / 31, 23, 15, 0, {0xB7, 0xC8, 23, 15, 18}},
    // Local 00:30 on 1 Mar 2024: the date is the leap day in UTC.
    {"BerlinLeapDay", "Europe/Berlin", 2024y / February / 29, 23, 30, 0,
     {0xD7, 0xA2, 23, 30, 2}},
    // Local 12:00, UTC+5:45 rounds to 6 hours.
    {"Kathmandu", "Asia/Kathmandu", 2024y / May / 1, 6, 15, 0, {0xD8, 0x1E, 6, 15, 12}},
    // Standard time UTC+10:30 in the southern winter.
    {"LordHoweWinter", "Australia/Lord_Howe", 2024y / July / 10, 2, 45, 0,
     {0xD8, 0xAA, 2, 45, 21}},
    {"UtcDate2012", "UTC", 2012y / September / 25, 0, 0, 0, {0xB7, 0x06, 0, 0, 0}},
    // Seconds are dropped, not rounded into the next minute or day.
    {"UtcDate2013LastSecond", "UTC", 2013y / January / 15, 23, 59, 59, {0xB7, 0xE6, 23, 59, 0}},
    {"UtcLeapDay", "UTC", 2024y / February / 29, 12, 0, 0, {0xD7, 0xA2, 12, 0, 0}},
};
// clang-format on

void PrintTo(const ZoneCase& c, std::ostream* os) {
    *os << c.name << " (" << c.zone << ")";
}

class ClockBytesInZone : public testing::TestWithParam<ZoneCase> {};

TEST_P(ClockBytesInZone, AreTheUtcDateAndTimeAndTheOffsetInForce) {
    const ZoneCase& c = GetParam();
    const std::filesystem::path file = zoneFile(c.zone);
    ASSERT_TRUE(std::filesystem::is_regular_file(file))
        << "time zone " << c.zone << " is missing: no " << file
        << " (install the tz database, Debian package tzdata)";
    const kem::test::ScopedEnv zone("TZ", c.zone);
    EXPECT_EQ(clockBytesAt(utcInstant(c.utcDate, c.utcHour, c.utcMinute, c.utcSecond)), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Zones, ClockBytesInZone, testing::ValuesIn(kZoneCases),
                         [](const testing::TestParamInfo<ZoneCase>& param) {
                             return std::string(param.param.name);
                         });

TEST(ClockBytesNow, ReadsTheSystemClockInTheLocalZone) {
    ASSERT_TRUE(std::filesystem::is_regular_file(zoneFile("Asia/Kolkata")))
        << "time zone Asia/Kolkata is missing (install Debian package tzdata)";
    const kem::test::ScopedEnv zone("TZ", "Asia/Kolkata");
    const std::time_t before = std::time(nullptr);
    const ClockBytes now = clockBytesNow();
    const std::time_t after = std::time(nullptr);
    // A minute may turn between the readings.
    EXPECT_THAT(now, testing::AnyOf(clockBytesAt(before), clockBytesAt(after)));
    EXPECT_EQ(now.offset, 11);
}

// --- The order of the clock command ------------------------------------------

// The library's calls and the pauses between them, in one sequence.
struct RecordedClock {
    test::RecordingLibrary library;
    Pause pause = [this](milliseconds duration) {
        library.calls.push_back("pause " + std::to_string(duration.count()) + " ms");
    };
    std::vector<std::string> messages;
    Notices notices{[this](const std::string& text) {
                        messages.push_back(text);
                        library.calls.push_back("(message)");
                    },
                    [this](const std::string& text) {
                        messages.push_back(text);
                        library.calls.push_back("(error)");
                    }};
};

TEST(SetClock, SendsCommandDateWordAndTimeWithPausesBetweenInOneConnection) {
    RecordedClock run;
    EXPECT_EQ(setClock(run.library, ClockBytes{0xB7, 0xE6, 3, 10, 0xF6}, run.notices, run.pause),
              ConnectionOutcome::Sent);
    EXPECT_THAT(
        run.library.take(),
        testing::ElementsAre("OpenPortRDS -> 2", "RDSWrByte 52", "pause 5 ms", "RDSWrByte 183",
                             "RDSWrByte 230", "pause 5 ms", "RDSTime 3 10 246", "ClosePortRDS"));
    EXPECT_TRUE(run.messages.empty());
}

TEST(SetClock, AFailedWriteShowsTheErrorBoxAfterThePortIsClosed) {
    RecordedClock run;
    run.library.writeResult = -2;
    EXPECT_EQ(setClock(run.library, ClockBytes{0xB7, 0xE6, 3, 10, 0xF6}, run.notices, run.pause),
              ConnectionOutcome::WriteFailed);
    EXPECT_THAT(run.library.take(),
                testing::ElementsAre("OpenPortRDS -> 2", "RDSWrByte 52", "pause 5 ms",
                                     "RDSWrByte 183", "RDSWrByte 230", "pause 5 ms",
                                     "RDSTime 3 10 246", "ClosePortRDS", "(error)"));
    EXPECT_THAT(run.messages, testing::ElementsAre("Ошибка записи в кодер"));
}

TEST(SetClock, FailedOpenShowsItsMessageSendsNothingAndClosesThePort) {
    const std::pair<PortStatus, const char*> cases[] = {
        {PortStatus::NotOpened, "Ошибка открытия порта"},
        {PortStatus::Programming, "Ошибка. Установлен режим программировая!"}};
    for (const auto& [status, message] : cases) {
        SCOPED_TRACE(message);
        RecordedClock run;
        run.library.openResult = status;
        setClock(run.library, ClockBytes{0xB7, 0xE6, 3, 10, 0xF6}, run.notices, run.pause);
        EXPECT_THAT(
            run.library.take(),
            testing::ElementsAre("OpenPortRDS -> " + std::to_string(static_cast<int>(status)),
                                 "(message)", "ClosePortRDS"));
        EXPECT_THAT(run.messages, testing::ElementsAre(message));
    }
}

}  // namespace
}  // namespace kem::encoder

namespace {

// The clock command carries no seconds: it goes out as a minute begins.
TEST(UntilNextMinute, WaitsForTheNextWholeMinuteUnlessOneHasJustBegun) {
    using std::chrono::milliseconds;
    using std::chrono::seconds;
    const std::chrono::system_clock::time_point minute{std::chrono::minutes(29'000'000)};
    const struct {
        milliseconds into;
        milliseconds wait;
    } cases[] = {
        {milliseconds(0), milliseconds(0)},        {milliseconds(999), milliseconds(0)},
        {milliseconds(1000), milliseconds(59000)}, {seconds(30), seconds(30)},
        {milliseconds(59999), milliseconds(1)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(kem::encoder::untilNextMinute(minute + c.into), c.wait) << c.into.count();
}

}  // namespace
