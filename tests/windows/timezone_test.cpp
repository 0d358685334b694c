// The clock through the Windows time-zone API. Wine takes the zone from the Linux TZ once, when a
// process starts: ctest runs this program once for each zone below, with TZ set.
#include "timezone.h"

#include <windows.h>

#include <cstdlib>
#include <ctime>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "case_name.h"

namespace kem::platform {
namespace {

using kem::test::caseName;

// --- the UTC date, the same in every zone -------------------------------------

struct UtcCase {
    const char* name;
    std::time_t instant;
    UtcDateTime utc;
};

void PrintTo(const UtcCase& c, std::ostream* out) {
    *out << c.name;
}

class UtcDateTest : public ::testing::TestWithParam<UtcCase> {};

TEST_P(UtcDateTest, GivesTheUtcDateToTheMinute) {
    EXPECT_EQ(readClock(GetParam().instant).utc, GetParam().utc);
}

INSTANTIATE_TEST_SUITE_P(
    Instants, UtcDateTest,
    ::testing::Values(UtcCase{"Epoch", 0, {1970, 1, 1, 0, 0}},
                      UtcCase{"SecondsDropped", 59, {1970, 1, 1, 0, 0}},
                      UtcCase{"BeforeTheEpoch", -1, {1969, 12, 31, 23, 59}},
                      UtcCase{"LeapDay", 951782400, {2000, 2, 29, 0, 0}},
                      UtcCase{"Past32BitSeconds", 2147483648, {2038, 1, 19, 3, 14}},
                      UtcCase{"EndOf2099", 4102444799, {2099, 12, 31, 23, 59}},
                      UtcCase{"FirstWindowsDay", -11644473600, {1601, 1, 1, 0, 0}}),
    caseName<UtcCase>);

TEST(UtcDateTest, InstantWithoutAWindowsDateThrows) {
    EXPECT_THROW((void)readClock(-11644473601), std::runtime_error);
    EXPECT_THROW((void)readClock(std::time_t{1} << 62), std::runtime_error);
}

// --- the local offset, daylight saving included --------------------------------

struct ZoneCase {
    const char* zone;
    const char* moment;
    std::time_t instant;
    long offsetSeconds;
};

// Berlin changes at 01:00 UTC on the last Sundays of March and October (EU rule since 1996).
constexpr ZoneCase kZoneCases[] = {
    {"Asia/Kolkata", "winter", 1705320000, 19800},
    {"Asia/Kolkata", "summer", 1721044800, 19800},
    {"Asia/Kolkata", "new year's eve UTC, 2024 locally", 1704065400, 19800},
    {"Europe/Berlin", "winter", 1705320000, 3600},
    {"Europe/Berlin", "summer", 1721044800, 7200},
    {"Europe/Berlin", "last second of winter time 2024", 1711846799, 3600},
    {"Europe/Berlin", "first second of summer time 2024", 1711846800, 7200},
    {"Europe/Berlin", "last second of summer time 2024", 1729990799, 7200},
    {"Europe/Berlin", "first second of winter time 2024", 1729990800, 3600},
    {"Europe/Berlin", "summer 1996", 836222400, 7200},
    {"Europe/Berlin", "new year's eve UTC, 2024 locally", 1704065400, 3600},
    {"Europe/Moscow", "winter", 1705320000, 10800},
    {"Europe/Moscow", "summer", 1721044800, 10800},
};

TEST(LocalOffsetTest, FollowsTheZoneAndItsDaylightSaving) {
    const char* variable = std::getenv("TZ");
    const std::string zone = variable ? variable : "";
    int checked = 0;
    for (const ZoneCase& c : kZoneCases) {
        if (zone != c.zone)
            continue;
        SCOPED_TRACE(std::string(c.zone) + ", " + c.moment);
        EXPECT_EQ(readClock(c.instant).offsetSeconds, c.offsetSeconds);
        ++checked;
    }
    EXPECT_GT(checked, 0) << "no offsets are known for TZ='" << zone
                          << "': run this program through ctest, which sets TZ";
}

// The offset is Windows' own: the zone's bias, not the C runtime's reading of TZ.
TEST(LocalOffsetTest, AgreesWithTheZonesBias) {
    TIME_ZONE_INFORMATION zone{};
    const DWORD mode = ::GetTimeZoneInformation(&zone);
    ASSERT_NE(mode, TIME_ZONE_ID_INVALID);
    const long bias =
        zone.Bias + (mode == TIME_ZONE_ID_DAYLIGHT ? zone.DaylightBias : zone.StandardBias);
    EXPECT_EQ(readClockNow().offsetSeconds, -bias * 60);
}

TEST(ReadClockNowTest, ReadsTheSystemClock) {
    const std::time_t before = std::time(nullptr);
    const ClockReading now = readClockNow();
    const std::time_t after = std::time(nullptr);
    const UtcDateTime first = readClock(before).utc;
    const UtcDateTime last = readClock(after).utc;
    EXPECT_TRUE(now.utc == first || now.utc == last)
        << now.utc.year << "-" << now.utc.month << "-" << now.utc.day << " " << now.utc.hour << ":"
        << now.utc.minute;
}

}  // namespace
}  // namespace kem::platform
