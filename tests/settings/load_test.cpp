// The load of "Прочитать из файла" and start-up as plain code: what it reads, what it stores,
// and what it hands the window to show.
#include <climits>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "recording_library.h"
#include "settings_io.h"

namespace {

using kem::settings::LoadedSettings;
using kem::settings::loadFromSettings;
using kem::test::RecordingLibrary;

// Differs from the code page of the save tests because the stored service name is Cyrillic: in
// CP1251 the bytes CA C5 CC read as "КЕМ".
constexpr const char* kCodePage = "CP1251";

// A settings file that a save of a filled window leaves.
RecordingLibrary storedWindow() {
    // Texts and numbers are separate maps with overlapping keys: text key 1 is the port, while
    // number key 1 is a flag. Tests start from this state and change single keys before loading.
    RecordingLibrary library;
    library.strings = {{1, "/dev/ttyUSB0"},
                       {2, "\xCA\xC5\xCC FM  "},  // "КЕМ FM  "
                       {3, "C201"},
                       {4, "HELLO WORLD"}};
    library.numbers = {{1, 1},  {2, 0},  {3, 1},   {4, 1},    {5, 0},     {6, 0},
                       {7, 1},  {8, 10}, {9, 876}, {10, 980}, {11, 1079}, {13, 7},
                       {14, 3}, {15, 0}, {16, 1},  {17, 0}};
    return library;
}

TEST(LoadSettings, ReadsEveryKeyInTheLoadsOrderAndStoresNothing) {
    RecordingLibrary library = storedWindow();
    const LoadedSettings loaded = loadFromSettings(library, kCodePage);
    // The match is exact, so a single save call among the reads would fail it. Number key 16 is
    // read before 13, the same order the save uses.
    EXPECT_THAT(library.take(),
                testing::ElementsAre("ReadStIniFile 1", "ReadStIniFile 2", "ReadStIniFile 3",
                                     "ReadStIniFile 4", "ReadDigIniFile 1", "ReadDigIniFile 2",
                                     "ReadDigIniFile 3", "ReadDigIniFile 4", "ReadDigIniFile 5",
                                     "ReadDigIniFile 6", "ReadDigIniFile 7", "ReadDigIniFile 8",
                                     "ReadDigIniFile 9", "ReadDigIniFile 10", "ReadDigIniFile 11",
                                     "ReadDigIniFile 16", "ReadDigIniFile 13", "ReadDigIniFile 14",
                                     "ReadDigIniFile 15", "ReadDigIniFile 17"));
    const kem::settings::Configuration& c = loaded.values;
    EXPECT_EQ(c.port, U"/dev/ttyUSB0");
    EXPECT_EQ(c.programmeServiceName, U"КЕМ FM  ");
    EXPECT_EQ(c.programmeIdentification, U"C201");
    // "HELLO WORLD" has eleven characters, so the first eight, blank included, fill one fragment
    // and "RLD" goes to the next.
    EXPECT_THAT(c.fragments,
                testing::ElementsAre(U"HELLO WO", U"RLD", U"", U"", U"", U"", U"", U""));
    // Empty fragments count as written, which tells the window to clear those fields rather than
    // keep their old text.
    EXPECT_EQ(loaded.fragmentsWritten, 8u);
    EXPECT_FALSE(loaded.defaultsStored);
    EXPECT_THAT(c.flags, testing::ElementsAre(true, false, true, true, false, false, true));
    EXPECT_EQ(c.programmeTypeIndex, 10);
    EXPECT_THAT(c.af, testing::ElementsAre(U"876", U"980", U"1079"));
    EXPECT_EQ(c.switchTime, U"7");
    EXPECT_EQ(c.symbolCount, U"3");
    EXPECT_FALSE(c.wordMode);
    EXPECT_TRUE(c.automaticClock);
    EXPECT_FALSE(c.outputMonitor);
}

// An empty output text stores the defaults right after it is read, and the reads after it take
// them up: "*MEDVED*" in fragment 1 only (the others keep what the window holds), switch time 5,
// word mode on.
TEST(LoadSettings, EmptyOutputTextStoresTheDefaultsThatTheLaterReadsTakeUp) {
    RecordingLibrary library = storedWindow();
    // A missing key reads as an empty text, which is what sets off the defaults.
    library.strings.erase(4);
    const LoadedSettings loaded = loadFromSettings(library, kCodePage);
    const std::vector<std::string> calls = library.take();
    const auto read4 = std::find(calls.begin(), calls.end(), "ReadStIniFile 4");
    ASSERT_NE(read4, calls.end());
    // The fifth call checked is the first number read, which proves that exactly three saves come
    // in between and that they precede the reads of keys 13 and 15.
    EXPECT_THAT(
        std::vector<std::string>(read4, read4 + 5),
        testing::ElementsAre("ReadStIniFile 4", "SaveStIniFile 4 \"*MEDVED*\"",
                             "SaveInIniFile 13 5", "SaveInIniFile 15 1", "ReadDigIniFile 1"));
    EXPECT_TRUE(loaded.defaultsStored);
    // Only the first fragment may be copied to the window here; the count is what separates this
    // from a load that blanks the other seven.
    EXPECT_EQ(loaded.fragmentsWritten, 1u);
    EXPECT_EQ(loaded.values.fragments[0], U"*MEDVED*");
    // The file held 7 under key 13 and 0 under key 15, so 5 and word mode on can only come from
    // reading back the defaults just stored.
    EXPECT_EQ(loaded.values.switchTime, U"5");
    EXPECT_TRUE(loaded.values.wordMode);
    EXPECT_EQ(library.strings[4], "*MEDVED*");
}

TEST(LoadSettings, StoredTextLongerThanTheFragmentsLeavesTheRestWholeInTheLast) {
    RecordingLibrary library = storedWindow();
    // The 56 letters fill seven fragments of eight. The ten digits left over all go into the
    // eighth, which exceeds the usual eight characters instead of losing the end.
    library.strings[4] = std::string(56, 'a') + "0123456789";
    const LoadedSettings loaded = loadFromSettings(library, kCodePage);
    EXPECT_EQ(loaded.values.fragments[6], U"aaaaaaaa");
    EXPECT_EQ(loaded.values.fragments[7], U"0123456789");
}

// --- Stored numbers as the window shows them --------------------------------------------------

struct NumberCase {
    // One stored number with both of its readings, since the same value is treated differently as
    // an AF and as a programme type.
    const char* name;
    std::int32_t stored;
    std::u32string af;  // an AF key holding the number
    int programmeType;  // key 8 holding the number
};

// GoogleTest finds this overload by argument-dependent lookup, so it must stay in the struct's
// namespace. Without it a failing case would be printed as raw bytes.
void PrintTo(const NumberCase& c, std::ostream* os) {
    *os << c.name;
}

// As an AF, only 224 turns into an empty field; other values appear as plain decimal, even 500,
// which is outside the band. As a programme type, 0 to 15 are kept and the rest become -1, no
// selection: 15 stays 15, 16 gives -1.
const NumberCase kNumberCases[] = {
    {"Zero", 0, U"0", 0},
    {"EmptyAfMarker", 224, U"", -1},
    {"LowestFrequency", 876, U"876", -1},
    {"OutOfBandFrequency", 500, U"500", -1},
    {"FiveDigits", 99999, U"99999", -1},
    {"NoProgrammeType", -1, U"-1", -1},
    {"LastProgrammeType", 15, U"15", 15},
    {"PastTheLastProgrammeType", 16, U"16", -1},
    {"Negative", -5, U"-5", -1},
    {"Largest", INT_MAX, U"2147483647", -1},
    {"Smallest", INT_MIN, U"-2147483648", -1},
};

class StoredNumber : public testing::TestWithParam<NumberCase> {};

TEST_P(StoredNumber, ShowsAsAFrequencyAndAsAProgrammeType) {
    const NumberCase& c = GetParam();
    RecordingLibrary library = storedWindow();
    // Key 10 is the second AF, hence af[1] below; key 8 is the programme type. One load checks
    // both readings.
    library.numbers[10] = c.stored;
    library.numbers[8] = c.stored;
    const LoadedSettings loaded = loadFromSettings(library, kCodePage);
    EXPECT_EQ(loaded.values.af[1], c.af);
    EXPECT_EQ(loaded.values.programmeTypeIndex, c.programmeType);
}

// The names become part of the test names, which GoogleTest limits to letters, digits and
// underscores and requires to be unique within the suite.
INSTANTIATE_TEST_SUITE_P(Numbers, StoredNumber, testing::ValuesIn(kNumberCases),
                         [](const auto& test) { return std::string(test.param.name); });

// --- Word mode -----------------------------------------------------------------------------------

struct WordModeCase {
    // The outcome depends on the change from before to stored, not on the stored mode alone, so
    // the four cases cover each combination.
    const char* name;
    bool before;  // word mode in the window before the load
    bool stored;  // key 15
    std::u32string shown;
};

void PrintTo(const WordModeCase& c, std::ostream* os) {
    *os << c.name;
}

// Key 14 holds 3.
const WordModeCase kWordModeCases[] = {
    {"TurnedOnShowsTheWordCount", false, true, U"6"},
    {"AlreadyOnKeepsTheLoadedCount", true, true, U"3"},
    {"TurnedOffShowsTheLoadedCount", true, false, U"3"},
    {"StaysOffWithTheLoadedCount", false, false, U"3"},
};

class WordModeOnLoad : public testing::TestWithParam<WordModeCase> {};

TEST_P(WordModeOnLoad, DecidesTheCountShown) {
    const WordModeCase& c = GetParam();
    RecordingLibrary library = storedWindow();
    // Only key 15 varies; the count under key 14 stays 3, so a 6 can come only from word mode
    // being switched on.
    library.numbers[15] = c.stored ? 1 : 0;
    const LoadedSettings loaded = loadFromSettings(library, kCodePage);
    EXPECT_EQ(loaded.values.wordMode, c.stored);
    // The load does not know the window's earlier mode, so the count is settled in this second
    // step. Going from off to on gives 6 in place of the stored 3; with word mode already on, the
    // stored 3 stands.
    EXPECT_EQ(kem::settings::symbolCountAfterLoad(loaded, c.before), c.shown);
}

INSTANTIATE_TEST_SUITE_P(States, WordModeOnLoad, testing::ValuesIn(kWordModeCases),
                         [](const auto& test) { return std::string(test.param.name); });

}  // namespace
