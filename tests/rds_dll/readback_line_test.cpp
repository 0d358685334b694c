// The library's reads (RDSReadConfig, RDSReadClock, RDSReadVersion, RDSReadOnAirPS) over lines
// that hand the answers over as real ones do: CR and LF apart, paced at a baud, in bursts,
// with the ASCII set's echo, late. Whatever the line does, a read gives exactly what the
// encoder holds, or fails cleanly; it never gives a field that answered another question. The
// real library and the real emulator, over a pseudo-terminal, TCP and UDP.
#include <algorithm>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "emulator_process.h"
#include "encoder_content.h"
#include "library_settings.h"
#include "rds_dll.h"
#include "temp_dir.h"

namespace kem::test {
namespace {

struct LineCondition {
    const char* name;
    std::vector<std::string> args;
    bool asciiOnly;  // the echo: only the ASCII set's encoders have one
    bool mayFail;    // answers later than a question waits: a read may fail, never read wrong
};

// 1200 baud takes 120 bytes a second: ReadBackAt1200Baud below asks one short question.
const LineCondition kConditions[] = {
    {"SplitLineEnds", {"--split-line-ends", "20"}, false, false},
    {"At9600Baud", {"--baud", "9600", "--answer-baud", "9600"}, false, false},
    {"At115200Baud", {"--baud", "115200", "--answer-baud", "115200"}, false, false},
    {"Echo", {"--echo"}, true, false},
    {"EchoAndSplitLineEnds", {"--echo", "--split-line-ends", "20"}, true, false},
    {"Bursts", {"--burst", "3", "--burst-pause", "16"}, false, false},
    // Later than the 500 ms a question waits; the greeting (the first answer) on time.
    {"EveryThirdAnswerLate", {"--answer-late", "700", "--late-every", "3"}, false, true},
};

struct Encoder {
    const char* name;
    std::vector<std::string> args;
    const char* section;
    bool ascii;
};

const Encoder kEncoders[] = {
    {"AsciiPty", {"--protocol", "ascii"}, "[Encoder]\nProtocol=ASCII\n", true},
    {"AsciiTcp",
     {"--protocol", "ascii", "--listen", "tcp://127.0.0.1:0"},
     "[Encoder]\nProtocol=ASCII\n",
     true},
    // Each piece of the line a datagram of its own.
    {"AsciiUdp",
     {"--protocol", "ascii", "--listen", "udp://127.0.0.1:0"},
     "[Encoder]\nProtocol=ASCII\n",
     true},
    {"UecpPty",
     {"--protocol", "uecp", "--acknowledge"},
     "[Encoder]\nProtocol=UECP\nAcknowledge=1\n",
     false},
    {"UecpTcp",
     {"--protocol", "uecp", "--acknowledge", "--listen", "tcp://127.0.0.1:0"},
     "[Encoder]\nProtocol=UECP\nAcknowledge=1\n",
     false},
    {"UecpUdp",
     {"--protocol", "uecp", "--acknowledge", "--listen", "udp://127.0.0.1:0"},
     "[Encoder]\nProtocol=UECP\nAcknowledge=1\n",
     false},
};

void PrintTo(const Encoder& e, std::ostream* out) {
    *out << e.name;
}

struct Row {
    LineCondition line;
    Encoder encoder;
};

void PrintTo(const Row& row, std::ostream* out) {
    *out << row.line.name << row.encoder.name;
}

std::vector<Row> rows() {
    std::vector<Row> all;
    for (const LineCondition& line : kConditions)
        for (const Encoder& encoder : kEncoders)
            if (encoder.ascii || !line.asciiOnly)
                all.push_back({line, encoder});
    return all;
}

// Each field the read gave is the encoder's; `all`: every field came.
void expectConfiguration(const RdsEncoderConfig& config, bool ascii, bool all) {
    const EncoderContent held;
    uint32_t fields = RDS_FIELD_PI | RDS_FIELD_PS | RDS_FIELD_TP | RDS_FIELD_TA | RDS_FIELD_MS |
                      RDS_FIELD_PTY | RDS_FIELD_DI | RDS_FIELD_AF | RDS_FIELD_RADIOTEXT |
                      RDS_FIELD_CLOCK_TIME;
    if (ascii)
        fields |= RDS_FIELD_DYNAMIC_PS;
    if (all) {
        EXPECT_EQ(config.fields, fields);
    }
    EXPECT_EQ(config.fields & ~fields, 0u) << "no field the encoder can't answer";
    const auto has = [&config](uint32_t field) { return (config.fields & field) != 0; };
    if (has(RDS_FIELD_PI)) {
        EXPECT_EQ(config.pi, held.pi);
    }
    if (has(RDS_FIELD_PS)) {
        EXPECT_STREQ(config.ps, "KEM FM  ");
    }
    if (has(RDS_FIELD_TP)) {
        EXPECT_EQ(config.tp, held.tp ? 1 : 0);
    }
    if (has(RDS_FIELD_TA)) {
        EXPECT_EQ(config.ta, held.ta ? 1 : 0);
    }
    if (has(RDS_FIELD_MS)) {
        EXPECT_EQ(config.ms, held.ms ? 1 : 0);
    }
    if (has(RDS_FIELD_PTY)) {
        EXPECT_EQ(config.pty, held.pty);
    }
    if (has(RDS_FIELD_DI)) {
        EXPECT_EQ(config.di, held.di);
    }
    if (has(RDS_FIELD_AF)) {
        EXPECT_EQ(std::vector<uint8_t>(config.af, config.af + config.afCount), held.af);
    }
    if (has(RDS_FIELD_RADIOTEXT)) {
        EXPECT_EQ(config.radioText, held.radioText);
    }
    if (has(RDS_FIELD_DYNAMIC_PS)) {
        EXPECT_EQ(config.dynamicPs, held.dynamicPs);
    }
    if (has(RDS_FIELD_CLOCK_TIME)) {
        EXPECT_EQ(config.clockTime, 1);
    }
}

// UECP keeps the clock in UTC, the ASCII set in local time: 21:30 UTC at +4 h either way.
void expectClock(const RdsEncoderClock& clock, bool ascii) {
    EXPECT_EQ(clock.zone, ascii ? RDS_CLOCK_LOCAL : RDS_CLOCK_UTC);
    EXPECT_EQ(clock.offsetHalfHours, 8);
    EXPECT_EQ(clock.year, 2012);
    EXPECT_EQ(clock.month, 9);
    EXPECT_EQ(clock.day, ascii ? 26 : 25);
    EXPECT_EQ(clock.hour, ascii ? 1 : 21);
    EXPECT_EQ(clock.minute, 30);
}

// A read that fails says the encoder did not answer; the link stays usable.
void expectCleanFailure(int32_t result) {
    EXPECT_EQ(result, RDS_ERR_NOT_ACKNOWLEDGED);
}

class ReadBackOverRealLines : public testing::TestWithParam<Row> {};

TEST_P(ReadBackOverRealLines, ReadsWhatTheEncoderHoldsOrFailsCleanly) {
    const auto& [line, encoder] = GetParam();
    TempDir dir;
    std::vector<std::string> args = encoder.args;
    args.insert(args.end(), line.args.begin(), line.args.end());
    EmulatorProcess emulator(dir.path(), args);
    putContent(emulator, encoder.ascii);
    LibrarySettings settings(dir, emulator.linkPath());
    settings.append(encoder.section);
    // With late answers the greeting itself may be among them: a port that does not open is a
    // clean failure too, and the next try meets an answer on time.
    int32_t open = OpenPortRDS();
    for (int retry = 0; retry < 2 && line.mayFail && open != RDS_PORT_OPEN; ++retry)
        open = OpenPortRDS();
    ASSERT_EQ(open, RDS_PORT_OPEN);

    // Twice over, so that an answer left over from the first round has a second round of
    // questions to land in.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE("round " + std::to_string(round + 1));
        RdsEncoderConfig config{};
        const int32_t read = RDSReadConfig(&config);
        if (read == RDS_OK || !line.mayFail) {
            EXPECT_EQ(read, RDS_OK);
            expectConfiguration(config, encoder.ascii, !line.mayFail);
        } else {
            expectCleanFailure(read);
            EXPECT_EQ(config.fields, 0u);
        }

        RdsEncoderClock clock{};
        const int32_t clockRead = RDSReadClock(&clock);
        if (clockRead == RDS_OK || !line.mayFail) {
            EXPECT_EQ(clockRead, RDS_OK);
            expectClock(clock, encoder.ascii);
        } else {
            expectCleanFailure(clockRead);
        }

        int32_t result = 1;
        const std::string version = RDSReadVersion(&result);
        if (!encoder.ascii) {
            EXPECT_EQ(result, RDS_ERR_NOT_SUPPORTED) << "UECP has no question for it";
        } else if (result == RDS_OK || !line.mayFail) {
            EXPECT_EQ(result, RDS_OK);
            EXPECT_TRUE(version.starts_with("rds-emulator ")) << version;
        } else {
            expectCleanFailure(result);
        }

        // ASCII: no group stream runs, so the dynamic PS's first window; UECP: the static PS.
        result = 1;
        const std::string onAir = RDSReadOnAirPS(&result);
        if (result == RDS_OK || !line.mayFail) {
            EXPECT_EQ(result, RDS_OK);
            EXPECT_EQ(onAir, encoder.ascii ? "Dynamic " : "KEM FM  ");
        } else {
            expectCleanFailure(result);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Lines, ReadBackOverRealLines, testing::ValuesIn(rows()),
                         [](const auto& row) {
                             return std::string(row.param.line.name) + row.param.encoder.name;
                         });

// The connection before ended on an answer whose LF comes apart from its CR, and the next one
// opens before the LF came: that LF ends no answer of the new connection.
TEST(ReadBackAfterAnotherConnection, ALfStillOnItsWayIsNoAnswer) {
    for (const char* wire : {"", "tcp://127.0.0.1:0"}) {
        SCOPED_TRACE(*wire ? wire : "pty");
        TempDir dir;
        std::vector<std::string> args{"--protocol", "ascii", "--split-line-ends", "150"};
        if (*wire)
            args.insert(args.end(), {"--listen", wire});
        EmulatorProcess emulator(dir.path(), args);
        LibrarySettings settings(dir, emulator.linkPath());
        settings.append("[Encoder]\nProtocol=ASCII\n");
        ASSERT_EQ(OpenPortRDS(), RDS_PORT_OPEN);
        int32_t result = 1;
        EXPECT_TRUE(std::string(RDSReadVersion(&result)).starts_with("rds-emulator "));
        EXPECT_EQ(result, RDS_OK);
        // The version's LF is on its way while the port closes and opens again.
        ClosePortRDS();
        const int32_t open = OpenPortRDS();
        EXPECT_EQ(open, RDS_PORT_OPEN);
        if (open != RDS_PORT_OPEN)
            continue;
        RdsEncoderConfig config{};
        EXPECT_EQ(RDSReadConfig(&config), RDS_OK);
        EXPECT_EQ(config.pi, 0x0000);
        EXPECT_NE(config.fields & RDS_FIELD_PI, 0u);
    }
}

// A line of 1200 baud, both ways, over the pseudo-terminal: the greeting and one short read.
class ReadBackAt1200Baud : public testing::TestWithParam<Encoder> {};

TEST_P(ReadBackAt1200Baud, OneShortReadComesWhole) {
    const Encoder& encoder = GetParam();
    TempDir dir;
    std::vector<std::string> args = encoder.args;
    args.insert(args.end(), {"--baud", "1200", "--answer-baud", "1200"});
    EmulatorProcess emulator(dir.path(), args);
    LibrarySettings settings(dir, emulator.linkPath());
    settings.append(encoder.section);
    int32_t result = 1;
    if (encoder.ascii) {
        ASSERT_EQ(OpenPortRDS(), RDS_PORT_OPEN);
        const std::string version = RDSReadVersion(&result);
        EXPECT_EQ(result, RDS_OK);
        EXPECT_TRUE(version.starts_with("rds-emulator ")) << version;
        return;
    }
    putContent(emulator, false);
    ASSERT_EQ(OpenPortRDS(), RDS_PORT_OPEN);
    const std::string onAir = RDSReadOnAirPS(&result);
    EXPECT_EQ(result, RDS_OK);
    EXPECT_EQ(onAir, "KEM FM  ");
}

std::vector<Encoder> overPseudoTerminals() {
    std::vector<Encoder> encoders;
    for (const Encoder& encoder : kEncoders)
        if (std::string_view(encoder.name).ends_with("Pty"))
            encoders.push_back(encoder);
    return encoders;
}

INSTANTIATE_TEST_SUITE_P(Encoders, ReadBackAt1200Baud, testing::ValuesIn(overPseudoTerminals()),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace kem::test
