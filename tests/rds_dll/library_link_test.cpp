// The encoder library over real pseudo-terminals: the exact bytes each function puts on the
// wire (a tap that records them), and the whole link against the encoder emulator, including
// an encoder that stops answering, stops reading or dies.
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "emulator_process.h"
#include "fake_encoder.h"
#include "library_settings.h"
#include "rds_dll.h"
#include "scoped_env.h"
#include "temp_dir.h"

namespace {

using kem::test::EmulatorProcess;
using kem::test::EmulatorState;
using kem::test::FakeEncoder;
using kem::test::LibrarySettings;
using kem::test::TempDir;
using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

struct WireCase {
    const char* name;
    std::function<void()> calls;
    Bytes wire;  // after the status query; a command sent whole asks it again after itself
};

std::string hex(const Bytes& bytes) {
    std::string out;
    char buffer[4];
    for (const auto b : bytes) {
        std::snprintf(buffer, sizeof buffer, "%02X ", b);
        out += buffer;
    }
    return out;
}

TEST(LibraryWire, EachFunctionSendsItsCommandBytes) {
    const std::string seventy(70, 'x');
    const std::vector<WireCase> cases = {
        {"flag pair", [] { RDSWrByte(61, 0), RDSWrByte(1, 0); }, {0x3D, 0x01}},
        {"programme type pair", [] { RDSWrByte(64, 0), RDSWrByte(10, 0); }, {0x40, 0x0A}},
        {"on air", [] { RDSWrByte(60, 0); }, {0x3C}},
        {"programme identification", [] { VaroPI(0xC201); }, {0x35, 0xC2, 0x01, 0x30}},
        {"alternative frequencies",
         [] { VaroAF(1, 140, 224, 224); },
         {0x36, 0x01, 0x8C, 0xE0, 0xE0, 0x30}},
        {"output text", [] { VaroLine("HELLO"); }, {0x37, 0x05, 'H', 'E', 'L', 'L', 'O', 0x30}},
        {"empty output text", [] { VaroLine(nullptr); }, {0x37, 0x00, 0x30}},
        {"clock",
         [] { RDSWrByte(52, 0), RDSWrByte(0xB7, 0), RDSWrByte(0x06, 0), RDSTime(21, 30, 8); },
         {0x34, 0xB7, 0x06, 0x15, 0x1E, 0x08, 0x30}},
        {"clock west of UTC", [] { RDSTime(3, 10, 0xF6); }, {0x03, 0x0A, 0xF6, 0x30}},
        {"bytes a terminal would translate",
         [] { VaroLine("\r\n\x11\x13\x7F"); },
         {0x37, 0x05, 0x0D, 0x0A, 0x11, 0x13, 0x7F, 0x30}},
    };
    TempDir dir;
    FakeEncoder tap;
    LibrarySettings settings(dir, tap.path());
    for (const WireCase& c : cases) {
        SCOPED_TRACE(c.name);
        tap.reset();
        ASSERT_EQ(OpenPortRDS(), RDS_PORT_OPEN);
        c.calls();
        ClosePortRDS();
        Bytes expected;
        expected.reserve(1 + c.wire.size());
        expected.push_back(0x30);
        expected.insert(expected.end(), c.wire.begin(), c.wire.end());
        EXPECT_EQ(hex(tap.waitForBytes(expected.size())), hex(expected));
    }

    tap.reset();
    ASSERT_EQ(OpenPortRDS(), RDS_PORT_OPEN);
    VaroLine(seventy.c_str());
    ClosePortRDS();
    const Bytes line = tap.waitForBytes(1 + 2 + 64 + 1);
    ASSERT_EQ(line.size(), 68u) << "a text longer than 64 bytes is cut to 64";
    EXPECT_EQ(line[2], 64);
}

TEST(LibraryWire, StatusAnswersGiveTheirResults) {
    const std::vector<std::pair<char, int>> cases = {{'R', 2}, {'P', 1}, {'?', 0}, {0x30, 0}};
    for (const auto& [answer, result] : cases) {
        TempDir dir;
        FakeEncoder tap(answer);
        LibrarySettings settings(dir, tap.path());
        EXPECT_EQ(OpenPortRDS(), result) << "answer " << int(answer);
        ClosePortRDS();
    }
}

TEST(LibraryWithoutPort, CallsFailQuietlyAndCloseIsHarmless) {
    TempDir dir;
    LibrarySettings settings(dir);
    ClosePortRDS();
    ClosePortRDS();
    EXPECT_EQ(RDSWrByte(61, 0), RDS_ERR_NO_PORT);
    EXPECT_EQ(VaroPI(1), RDS_ERR_NO_PORT);
    EXPECT_EQ(VaroAF(0, 224, 224, 224), RDS_ERR_NO_PORT);
    EXPECT_EQ(VaroLine("x"), RDS_ERR_NO_PORT);
    EXPECT_EQ(RDSTime(1, 2, 3), RDS_ERR_NO_PORT);
    EXPECT_EQ(OpenPortRDS(), RDS_PORT_NOT_OPENED) << "no port configured";
    SaveStIniFile(dir.file("no-such-device").c_str(), 1);
    EXPECT_EQ(OpenPortRDS(), RDS_PORT_NOT_OPENED);
    EXPECT_EQ(RDSWrByte(61, 0), RDS_ERR_NO_PORT);
    ClosePortRDS();
    EXPECT_GE(VerVerif(), 172);
}

// Host programs compare results as numbers: each name keeps its number.
TEST(LibraryResults, NamesKeepTheirNumbers) {
    const std::vector<std::pair<int, int>> results = {
        {RDS_PORT_NOT_OPENED, 0},
        {RDS_PORT_PROGRAMMING, 1},
        {RDS_PORT_OPEN, 2},
        {RDS_OK, 0},
        {RDS_ERR_NO_PORT, -1},
        {RDS_ERR_WRITE, -2},
        {RDS_ERR_NOT_ACKNOWLEDGED, -3},
        {RDS_ERR_NO_CLOCK_DATE, -4},
        {RDS_ERR_SAVE, -1},
    };
    for (const auto& [named, number] : results)
        EXPECT_EQ(named, number);
}

TEST(LibraryText, StrOutRdsPreparesTheOutputText) {
    EXPECT_STREQ(StrOutRDS(nullptr), "");
    EXPECT_STREQ(StrOutRDS("RADIO 1"), "RADIO 1");
    EXPECT_EQ(std::string(StrOutRDS("5$")), "5\xAB");
    EXPECT_EQ(std::string(StrOutRDS(std::string(100, 'a').c_str())).size(), 64u);
}

// The library and the emulator agree: a whole configuration lands in the encoder's state.
TEST(LibraryWithEmulator, ConfigurationReachesTheEncoder) {
    TempDir dir;
    EmulatorProcess emulator(dir.path());
    LibrarySettings settings(dir, emulator.linkPath());
    ASSERT_EQ(OpenPortRDS(), RDS_PORT_OPEN);
    const std::vector<std::pair<int, int>> pairs = {{61, 1}, {62, 0}, {63, 1}, {64, 10}, {65, 1},
                                                    {66, 0}, {67, 1}, {68, 1}, {58, 7},  {59, 3}};
    for (const auto& [command, value] : pairs) {
        RDSWrByte(static_cast<uint8_t>(command), 0);
        RDSWrByte(static_cast<uint8_t>(value), 0);
    }
    VaroLine(StrOutRDS("HELLOWORLD"));
    RDSWrByte(60, 0);
    VaroAF(2, 1, 204, 224);
    VaroPI(0xC201);
    RDSWrByte(52, 0);
    RDSWrByte(0xB7, 0);
    RDSWrByte(0x06, 0);
    RDSTime(21, 30, 0xF6);
    ClosePortRDS();

    // The status query, the pairs, then the text, the AF, the PI and the clock each with the
    // status query after it, and the on-air command.
    const auto state = emulator.waitForCommands(1 + 10 + 2 + 1 + 2 + 2 + 2);
    ASSERT_TRUE(state) << emulator.standardError();
    EXPECT_EQ(state->at("pi"), "0xC201");
    EXPECT_EQ(state->number("pty"), 10);
    EXPECT_EQ(state->number("tp"), 1);
    EXPECT_EQ(state->number("ta"), 0);
    EXPECT_EQ(state->number("ms"), 1);
    EXPECT_EQ(state->number("di_dynamic_pty"), 1);
    EXPECT_EQ(state->number("di_compressed"), 0);
    EXPECT_EQ(state->number("di_artificial_head"), 1);
    EXPECT_EQ(state->number("di_stereo"), 1);
    EXPECT_EQ(state->number("switch_time"), 7);
    EXPECT_EQ(state->number("chars_per_step"), 3);
    EXPECT_EQ(state->bytes("text"), "HELLOWORLD");
    EXPECT_EQ(state->number("af_count"), 2);
    EXPECT_EQ(state->at("af_codes"), "1,204,224");
    EXPECT_EQ(state->number("clock_set"), 1);
    EXPECT_EQ(state->at("date_word"), "0xB706");
    EXPECT_EQ(state->number("hour"), 21);
    EXPECT_EQ(state->number("minute"), 30);
    EXPECT_EQ(state->number("offset"), -10);
}

TEST(LibraryWithEmulator, StatusResultsFromTheEmulator) {
    const std::vector<std::pair<std::vector<std::string>, int>> cases = {
        {{}, 2}, {{"--programming"}, 1}, {{"--mute"}, 0}};
    for (const auto& [args, result] : cases) {
        TempDir dir;
        EmulatorProcess emulator(dir.path(), args);
        LibrarySettings settings(dir, emulator.linkPath());
        const auto start = Clock::now();
        EXPECT_EQ(OpenPortRDS(), result);
        // A bound, not a speed figure: the library waits 250 ms for an answer.
        EXPECT_LT(Clock::now() - start, std::chrono::seconds(2));
        ClosePortRDS();
    }
}

TEST(LibraryWithEmulator, LineSettingsFromTheFileOpenThePort) {
    TempDir dir;
    EmulatorProcess emulator(dir.path());
    LibrarySettings settings(dir, emulator.linkPath());
    settings.append(
        "[Serial]\nBaud=19200 ; the encoder's speed\nDataBits=8\nParity=None\nStopBits=1\n"
        "FlowControl=None\n");
    EXPECT_EQ(OpenPortRDS(), RDS_PORT_OPEN);
    ClosePortRDS();
}

// A slow line: the status query after each whole command waits behind the bytes before it
// (a configuration takes most of a second at 1200 baud) and still finds the encoder running.
TEST(LibraryWithEmulator, SlowLinesAnswerEachCommand) {
    for (const char* baud : {"1200", "2400"}) {
        SCOPED_TRACE(baud);
        TempDir dir;
        EmulatorProcess emulator(dir.path(), {"--baud", baud});
        LibrarySettings settings(dir, emulator.linkPath());
        settings.append(std::string("[Serial]\nBaud=") + baud + "\n");
        ASSERT_EQ(OpenPortRDS(), RDS_PORT_OPEN);
        for (const auto& [command, value] : std::vector<std::pair<uint8_t, uint8_t>>{{61, 1},
                                                                                     {62, 0},
                                                                                     {63, 1},
                                                                                     {64, 10},
                                                                                     {65, 1},
                                                                                     {66, 0},
                                                                                     {67, 1},
                                                                                     {68, 1},
                                                                                     {58, 7},
                                                                                     {59, 3}}) {
            EXPECT_EQ(RDSWrByte(command, 0), RDS_OK);
            EXPECT_EQ(RDSWrByte(value, 0), RDS_OK);
        }
        EXPECT_EQ(VaroLine(std::string(64, 'T').c_str()), RDS_OK);
        EXPECT_EQ(RDSWrByte(60, 0), RDS_OK);
        EXPECT_EQ(VaroAF(2, 1, 204, 224), RDS_OK);
        EXPECT_EQ(VaroPI(0xC201), RDS_OK);
        ClosePortRDS();
        EXPECT_EQ(emulator.state().at("pi"), "0xC201");
    }
}

TEST(LibraryWithEmulator, PortOpensAndClosesManyTimes) {
    TempDir dir;
    EmulatorProcess emulator(dir.path());
    LibrarySettings settings(dir, emulator.linkPath());
    for (int i = 0; i < 30; ++i) {
        ASSERT_EQ(OpenPortRDS(), RDS_PORT_OPEN) << "connection " << i;
        RDSWrByte(64, 0);
        RDSWrByte(static_cast<uint8_t>(i % 16), 0);
        ClosePortRDS();
    }
    const auto state = emulator.waitForCommands(60);
    ASSERT_TRUE(state);
    EXPECT_EQ(state->number("pty"), 29 % 16);
}

// Every call returns within its bound when the encoder dies in the middle of a write.
TEST(LibraryWithEmulator, EncoderKilledMidWriteNeverHangsTheCaller) {
    TempDir dir;
    EmulatorProcess emulator(dir.path());
    LibrarySettings settings(dir, emulator.linkPath());
    ASSERT_EQ(OpenPortRDS(), RDS_PORT_OPEN);
    RDSWrByte(61, 0);
    // Held open by the test, the dead emulator's pseudo-terminal keeps its number: no emulator of
    // a test running beside this one gets it, and the stale link names no live encoder.
    const int heldTerminal = ::open(emulator.linkPath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(heldTerminal, 0);
    emulator.kill(SIGKILL);
    ASSERT_TRUE(emulator.wait());

    const std::vector<std::pair<const char*, std::function<int()>>> calls = {
        {"RDSWrByte", [] { return RDSWrByte(1, 0); }},
        {"VaroLine", [] { return VaroLine("TEXT"); }},
        {"VaroAF", [] { return VaroAF(1, 2, 3, 4); }},
        {"VaroPI", [] { return VaroPI(0x1234); }},
        {"RDSTime", [] { return RDSTime(1, 2, 3); }},
    };
    bool failed = false;
    for (const auto& [name, call] : calls) {
        const auto start = Clock::now();
        failed |= call() < 0;
        EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(1500)) << name;
    }
    EXPECT_TRUE(failed) << "writes to a dead encoder report failure";
    const auto start = Clock::now();
    ClosePortRDS();
    EXPECT_EQ(OpenPortRDS(), RDS_PORT_NOT_OPENED);
    ClosePortRDS();
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(1500));
    ::close(heldTerminal);
}

// An encoder that dies after a given number of commands (--exit-after, status queries counted)
// while the station and the clock go out: a pseudo-terminal whose encoder is gone may take
// writes for a while, so each command sent whole asks the encoder's status after itself. The
// first of them that the dead encoder leaves unanswered fails, and every call after it.
struct DeathCase {
    const char* name;
    int commandsTaken;
};

void PrintTo(const DeathCase& c, std::ostream* os) {
    *os << c.name;
}

class EncoderDies : public testing::TestWithParam<DeathCase> {};

TEST_P(EncoderDies, TheCommandAfterTheDeathFailsAndNoCallAfterItSucceeds) {
    struct Call {
        std::string name;
        std::function<int()> send;
        int taken;   // the encoder's count of commands once the call went through
        bool whole;  // a command sent whole, then the status query
    };
    std::vector<Call> calls;
    int taken = 1;  // the open's status query
    const auto byte = [&](const std::string& name, uint8_t value, bool completes) {
        taken += completes ? 1 : 0;
        calls.push_back({name, [value] { return RDSWrByte(value, 0); }, taken, false});
    };
    const auto whole = [&](const std::string& name, std::function<int()> send) {
        taken += 2;
        calls.push_back({name, std::move(send), taken, true});
    };
    for (const auto& [command, value] : std::vector<std::pair<uint8_t, uint8_t>>{{61, 1},
                                                                                 {62, 0},
                                                                                 {63, 1},
                                                                                 {64, 10},
                                                                                 {65, 1},
                                                                                 {66, 0},
                                                                                 {67, 1},
                                                                                 {68, 1},
                                                                                 {58, 7},
                                                                                 {59, 3}}) {
        byte("RDSWrByte " + std::to_string(command), command, false);
        byte("RDSWrByte " + std::to_string(command) + " value", value, true);
    }
    whole("VaroLine", [] { return VaroLine("HELLOWORLD"); });
    byte("RDSWrByte 60", 60, true);
    whole("VaroAF", [] { return VaroAF(2, 1, 204, 224); });
    whole("VaroPI", [] { return VaroPI(0xC201); });
    byte("RDSWrByte 52", 52, false);
    byte("RDSWrByte date high", 0xB7, false);
    byte("RDSWrByte date low", 0x06, false);
    whole("RDSTime", [] { return RDSTime(21, 30, 8); });

    const int dies = GetParam().commandsTaken;
    TempDir dir;
    EmulatorProcess emulator(dir.path(), {"--exit-after", std::to_string(dies)});
    LibrarySettings settings(dir, emulator.linkPath());
    ASSERT_EQ(OpenPortRDS(), RDS_PORT_OPEN);
    bool failed = false;
    for (const Call& call : calls) {
        SCOPED_TRACE(call.name);
        const int result = call.send();
        if (call.taken <= dies) {
            EXPECT_EQ(result, RDS_OK) << "the encoder took it and answered";
        } else if (failed || call.whole) {
            EXPECT_EQ(result, RDS_ERR_WRITE) << "no call succeeds after the death's failure";
        } else {
            // A byte after the death: the line may still take it.
            EXPECT_TRUE(result == RDS_OK || result == RDS_ERR_WRITE) << result;
        }
        failed = failed || result != RDS_OK;
    }
    EXPECT_TRUE(failed);
    ClosePortRDS();
    const std::optional<int> status = emulator.wait();
    ASSERT_TRUE(status) << "the emulator ended";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 3) << emulator.standardError();
    EXPECT_EQ(emulator.state().number("commands"), dies);
}

INSTANTIATE_TEST_SUITE_P(Moments, EncoderDies,
                         testing::Values(DeathCase{"AfterTheOpen", 1},
                                         DeathCase{"AmongTheFlagPairs", 6},
                                         DeathCase{"WithTheTextUnanswered", 12},
                                         DeathCase{"AfterTheTextsAnswer", 13},
                                         DeathCase{"AfterTheOnAirCommand", 14},
                                         DeathCase{"AfterTheFrequenciesAnswer", 16},
                                         DeathCase{"AfterTheProgrammeIdsAnswer", 18},
                                         DeathCase{"WithTheClockUnanswered", 19}),
                         [](const auto& test) { return std::string(test.param.name); });

// An encoder that stops reading: once the line is full a write gives up after its bound, and
// the rest of the connection fails at once instead of waiting again.
TEST(LibraryWithEmulator, EncoderThatStopsReadingCostsOneTimeoutAtMost) {
    TempDir dir;
    EmulatorProcess emulator(dir.path());
    LibrarySettings settings(dir, emulator.linkPath());
    ASSERT_EQ(OpenPortRDS(), RDS_PORT_OPEN);
    emulator.kill(SIGSTOP);
    const std::string text(64, 'A');
    int calls = 0;
    int result = 0;
    const auto start = Clock::now();
    while (result >= 0 && calls < 20000) {
        result = VaroLine(text.c_str());
        ++calls;
    }
    EXPECT_EQ(result, RDS_ERR_WRITE) << "the line never filled after " << calls << " texts";
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));
    const auto afterFailure = Clock::now();
    EXPECT_EQ(VaroPI(1), RDS_ERR_WRITE);
    EXPECT_EQ(RDSWrByte(1, 0), RDS_ERR_WRITE);
    ClosePortRDS();
    EXPECT_LT(Clock::now() - afterFailure, std::chrono::milliseconds(500));
    emulator.kill(SIGCONT);
}

TEST(LibraryPorts, AllComListsLiveEmulatorLinksOnce) {
    TempDir dir;
    const std::string runtime = dir.file("runtime");
    std::filesystem::create_directories(runtime);
    const kem::test::ScopedEnv runtimeEnv("XDG_RUNTIME_DIR", runtime);
    {
        EmulatorProcess first(dir.path(), {"--link", runtime + "/kem_rds/encoder"});
        EmulatorProcess second(dir.file("runtime"), {"--link", runtime + "/kem_rds/studio2"});
        std::filesystem::create_symlink(dir.file("gone"), runtime + "/kem_rds/dangling");

        const RdsTextList* list = AllCom();
        ASSERT_NE(list, nullptr);
        std::vector<std::string> names(list->items, list->items + list->count);
        const std::set<std::string> unique(names.begin(), names.end());
        EXPECT_EQ(unique.size(), names.size()) << "no duplicates";
        EXPECT_TRUE(unique.count(runtime + "/kem_rds/encoder"));
        EXPECT_TRUE(unique.count(runtime + "/kem_rds/studio2"));
        EXPECT_FALSE(unique.count(runtime + "/kem_rds/dangling"));
        EXPECT_EQ(AllCom()->count, list->count) << "a second call lists the same";
    }
}

TEST(LibraryExports, ExactlyTheInterfaceIsExported) {
    const std::string command =
        std::string("nm -D --defined-only '") + KEM_RDS_DLL_PATH + "' | awk '{print $3}'";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::set<std::string> exported;
    char line[512];
    while (fgets(line, sizeof line, pipe)) {
        std::string name(line);
        while (!name.empty() && (name.back() == '\n' || name.back() == ' '))
            name.pop_back();
        if (!name.empty())
            exported.insert(name);
    }
    ASSERT_EQ(pclose(pipe), 0);
    const std::set<std::string> expected = {
        "VerVerif", "RDSIniFile", "OpenPortRDS", "ClosePortRDS", "RDSWrByte", "StrOutRDS",
        "VaroLine", "VaroAF", "VaroPI", "RDSTime", "AllCom", "ReadStIniFile", "ReadDigIniFile",
        "SaveStIniFile", "SaveInIniFile",
        // Since versions 173, 174 and 175.
        "RDSProtocol", "RDSLastError", "VaroPS", "VaroRTPlus",
        // Since 176.
        "RDSAnswers", "RDSReadConfig", "RDSReadClock", "RDSReadVersion", "RDSReadOnAirPS",
        // Since 177.
        "RDSOnAirText"};
    EXPECT_EQ(exported, expected);
}

}  // namespace
