// The emulator as a program speaking the ASCII command set over its pseudo-terminal, TCP and
// UDP: each command's answer and the state it leaves, and the group stream read back by
// libv4l2rds.
#include <sys/wait.h>

#include <chrono>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "emulator_client.h"
#include "emulator_process.h"
#include "rds_readback.h"
#include "station_on_air.h"
#include "temp_dir.h"

namespace kem::test {
namespace {

using namespace std::chrono_literals;

struct ServeCase {
    const char* name;
    const char* listen;  // empty: the pseudo-terminal
};

void PrintTo(const ServeCase& c, std::ostream* out) {
    *out << c.name;
}

class AsciiServed : public testing::TestWithParam<ServeCase> {};

// Each line and the emulator's answer to it, in order: a set is answered `+`, a question with
// the value, an unknown name `!`, a value out of range `-`. Over UDP too an answer as long as
// the longest value (a RadioText of 64 characters) comes back.
TEST_P(AsciiServed, EachLineIsAnswered) {
    struct Exchange {
        std::string line;
        std::string answer;
    };
    const std::vector<Exchange> exchanges = {
        {"PI=C201\r", "+"},
        {"pi\r", "C201"},
        {"PS=KEM FM\r", "+"},
        {"PS\r", "KEM FM  "},
        // No group stream runs: the PS on air is what the first PS cycle would carry.
        {"PSW\r", "KEM FM  "},
        {"PTY=10\r\n", "+"},
        {"PTY=32\r", "-"},
        {"PTY\n", "10"},
        {"TP=1\r", "+"},
        {"TA=2\r", "-"},
        {"MS=0\r", "+"},
        {"DI=9\r", "+"},
        {"DI\r", "9"},
        {"AF=87.6,101.5\r", "+"},
        {"AF\r", "87.6,101.5"},
        {"AF=87.5\r", "-"},
        {"DPS=HELLO WORLD\r", "+"},
        {"DPS1\r", "HELLO WORLD"},
        {"RT1=" + std::string(64, 'R') + "\r", "+"},
        {"RT1\r", std::string(64, 'R')},
        {"TEXT=Radio KEM\r", "+"},
        {"RT1\r", "Radio KEM"},
        {"LTO=+3\r", "+"},
        {"DATE=30.03.25\r", "+"},
        {"TIME=21:30:00\r", "+"},
        {"LTO\r", "+3"},
        {"DATE\r", "30.03.25"},
        {"CT=1\r", "+"},
        {"RTP=04,13,08,01,25,14\r", "+"},
        {"RTP\r", "04,13,08,01,25,14"},
        {"RTPRUN\r", "1"},
        {"LPS=Радио Маяк\r", "+"},
        {"LPS\r", "Радио Маяк"},
        {"ERT=Сейчас: Ария\r", "+"},
        {"ert\r", "Сейчас: Ария"},
        {"FOO=1\r", "!"},
        {"ALL\r", "!"},
        {"*ALL\r", "+"},
        {"*PI\r", "+"},
        {std::string(300, 'X') + "\r", "-"},
    };
    TempDir dir;
    std::vector<std::string> args{"--protocol", "ascii"};
    if (*GetParam().listen)
        args.insert(args.end(), {"--listen", GetParam().listen});
    EmulatorProcess emulator(dir.path(), args);
    Client client(emulator.linkPath());
    for (const Exchange& e : exchanges) {
        SCOPED_TRACE(e.line.substr(0, 40));
        client.send(e.line);
        EXPECT_EQ(client.readLine(), e.answer);
    }
    client.send("VER\r");
    const auto version = client.readLine();
    ASSERT_TRUE(version);
    EXPECT_TRUE(version->starts_with("rds-emulator ")) << *version;
    // "TIME" is the running clock: within seconds of what was set.
    client.send("TIME\r");
    const auto time = client.readLine();
    ASSERT_TRUE(time);
    EXPECT_TRUE(time->starts_with("21:30:")) << *time;

    const EmulatorState state = emulator.state();
    EXPECT_EQ(state.at("pi"), "0xC201");
    EXPECT_EQ(state.number("pty"), 10);
    EXPECT_EQ(state.number("tp"), 1);
    EXPECT_EQ(state.number("ta"), 0);
    EXPECT_EQ(state.number("di_dynamic_pty"), 1);
    EXPECT_EQ(state.number("di_stereo"), 1);
    EXPECT_EQ(state.at("af_list"), "1,140");
    EXPECT_EQ(state.bytes("text"), "HELLO WORLD");
    EXPECT_EQ(state.bytes("radio_text"), "Radio KEM");
    // Local 21:30 at +3 h is 18:30 UTC.
    EXPECT_EQ(state.number("hour"), 18);
    EXPECT_EQ(state.number("minute"), 30);
    EXPECT_EQ(state.number("offset"), 6);
    EXPECT_TRUE(emulator.waitForLogLine("ASCII *ALL +"));
}

const ServeCase kServeCases[] = {
    {"Pty", ""},
    {"Tcp", "tcp://127.0.0.1:0"},
    {"Udp", "udp://127.0.0.1:0"},
};
INSTANTIATE_TEST_SUITE_P(Transports, AsciiServed, ::testing::ValuesIn(kServeCases),
                         [](const auto& row) { return std::string(row.param.name); });

struct OnAir {
    Readback got;
    std::string error;
};

// The lines sent over the pseudo-terminal, and 70 seconds of air read back.
OnAir onAir(const std::vector<std::string>& lines) {
    TempDir dir;
    const std::string groups = dir.file("groups.txt");
    EmulatorProcess emulator(dir.path(), {"--protocol", "ascii", "--fast", "--start-on-close",
                                          "--duration", "70", "--groups", groups});
    {
        Client port(emulator.linkPath());
        for (const std::string& line : lines) {
            port.send(line + "\r");
            EXPECT_EQ(port.readLine(), "+") << line;
        }
    }
    const std::optional<int> status = emulator.wait(10000ms);
    if (!status || !WIFEXITED(*status) || WEXITSTATUS(*status) != 0)
        return {{}, emulator.standardError()};
    const ScopedUtcZone utc;
    return {readBack(parseGroupLines(readFile(groups))), {}};
}

TEST(AsciiOnAir, TheStaticPsAndTheRadioTextStandApart) {
    const OnAir air =
        onAir({"PI=C201", "PTY=10", "TP=1", "TA=1", "MS=1", "DI=13", "PS=KEM FM", "AF=101.5,89.2",
               "TEXT=Radio KEM 101.5 FM", "LTO=+1", "DATE=30.03.25", "TIME=22:30", "CT=1"});
    ASSERT_EQ(air.error, "");
    const Readback& got = air.got;
    expectTheStationOnAir(got);
}

TEST(AsciiOnAir, TheDynamicPsStepsThroughItsTextWhileTheRadioTextCarriesAnother) {
    const OnAir air = onAir({"PI=C201", "PS=KEM FM", "DPS1=HELLO WORLD FROM KEM", "RT1=Radio KEM"});
    ASSERT_EQ(air.error, "");
    ASSERT_GE(air.got.ps.size(), 2u);
    EXPECT_EQ(air.got.ps[0].text, "HELLO WO");
    for (const ReceivedPs& ps : air.got.ps)
        EXPECT_NE(ps.text, "KEM FM  ");
    EXPECT_EQ(air.got.radioText, "Radio KEM");
}

}  // namespace
}  // namespace kem::test
