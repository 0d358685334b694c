// kem-rds-ctl monitor and verify as processes: the settings sent by kem-rds-ctl write to the
// emulator, whose MPX signal (--mpx, --fast) the real program then decodes from a WAV file and
// from standard input, and compares with the settings.
#include <sys/wait.h>

#include <chrono>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ctl_process.h"
#include "emulator_process.h"
#include "sample_source.h"
#include "temp_dir.h"

namespace kem::test {
namespace {

using namespace std::chrono_literals;

// Tests that share one recorded signal and one settings file through static members. OffAirBadCall
// derives from this class and is a suite of its own, so GoogleTest runs SetUpTestSuite again for
// it, and the directory and both WAV files are made anew.
class OffAirCommand : public testing::Test {
protected:
    // Once for all tests: the settings written, then the emulator's 8 s of signal.
    static void SetUpTestSuite() {
        // This has to come first: wav(), slowWav(), settings() and run() all go through dir_.
        dir_ = new TempDir;
        EmulatorProcess emulator(dir_->path(), {"--start-on-close", "--fast", "--seconds", "8",
                                                "--mpx", wav(), "--rate", "192000", "--pilot"});
        // The settings take the emulator's link path, so the emulator must be up before they are
        // written, and they must be there before run(), whose environment names the file.
        writeCtlSettings(settings(), emulator.linkPath(), "On air now");
        const Finished write = run({"write"});
        ASSERT_EQ(write.status, 0) << write.err;
        // The WAV file is read only after the emulator has exited. An empty status means it did
        // not end in 20 s, and the check below tests for that before it looks into the value.
        const std::optional<int> status = emulator.wait(20000ms);
        ASSERT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0)
            << emulator.standardError();
        // The same samples said to come 48000 a second: too few for the subcarrier.
        std::string slow = readFile(wav());
        // After the "fmt " tag come 4 bytes of chunk size, 2 of format and 2 of channel count, so
        // the sample rate starts 12 bytes from the tag.
        const std::size_t rateAt = slow.find("fmt ") + 12;
        // The rate is 4 bytes, lowest first: 48000 is 0xBB80, written as 80 BB 00 00. The rest of
        // the header and the samples stay as they were.
        for (int i = 0; i < 4; ++i)
            slow[rateAt + static_cast<std::size_t>(i)] =
                static_cast<char>((48000 >> (8 * i)) & 0xFF);
        writeFile(slowWav(), slow);
    }
    static void TearDownTestSuite() {
        delete dir_;
        // Back to null, so that nothing points at the deleted directory before the next suite sets
        // its own.
        dir_ = nullptr;
    }

    static std::string wav() { return dir_->file("air.wav"); }
    static std::string slowWav() { return dir_->file("slow.wav"); }
    static std::string settings() { return dir_->file("rds_dll.ini"); }
    // Runs the program to its end and returns its status and both outputs. Every run is pointed to
    // the same settings file, so a test that changes the file must put it back.
    static Finished run(const std::vector<std::string>& arguments, const std::string& input = "") {
        CtlProcess process(dir_->path(), arguments, ctlEnvironment(settings()), input);
        return process.finish();
    }

    static TempDir* dir_;
};

TempDir* OffAirCommand::dir_ = nullptr;

// Splits at newlines. A newline at the end adds no empty line and an empty text gives no lines, so
// the size can be used as a count of messages.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

TEST_F(OffAirCommand, MonitorPrintsEachFieldAsItComesAndTheJsonLinesHoldTheStation) {
    const Finished text = run({"monitor", "--input", wav()});
    ASSERT_EQ(text.status, 0) << text.err;
    // The search starts at the unit after the time, so the test fixes the value printed but not
    // the moment at which the field was decoded.
    EXPECT_NE(text.out.find(" s  PI C201\n"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find(" s  PTY 10\n"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find(" s  AF 87.6 101.5\n"), std::string::npos) << text.out;
    // The station name holds 8 characters, so "On air now" is cut to "On air n"; the RadioText,
    // checked next, has all 10.
    EXPECT_NE(text.out.find(" s  PS \"On air n\"\n"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("\"On air now\"\n"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("8.00 s  blocks "), std::string::npos) << text.out;
    EXPECT_NE(text.out.find(", wrong 0 (0.00%)"), std::string::npos) << text.out;

    const Finished json = run({"monitor", "--json", "--input", wav()});
    ASSERT_EQ(json.status, 0) << json.err;
    const std::vector<std::string> objects = lines(json.out);
    ASSERT_GE(objects.size(), 3u);
    for (const std::string& object : objects) {
        EXPECT_TRUE(object.starts_with("{\"seconds\": ") && object.ends_with("}")) << object;
    }
    // Fields come in over time, so only the last object is expected to hold them all, at the full
    // 8 s.
    const std::string& last = objects.back();
    for (const char* member :
         {"\"seconds\": 8.00", "\"pi\": \"C201\"", "\"pty\": 10", "\"tp\": true",
          "\"afMHz\": [87.6, 101.5]", "\"text\": \"On air now\"", "\"blocksWrong\": 0"})
        EXPECT_NE(last.find(member), std::string::npos) << member << " in " << last;
}

TEST_F(OffAirCommand, MonitorReadsRawSamplesOnStandardInputAtTheRateGiven) {
    const std::string bytes = readFile(wav());
    const receiver::WavFormat format = receiver::parseWavHeader(bytes);
    // The command line below gives a rate but no sample format, so the test first makes sure that
    // the file does not hold float samples.
    ASSERT_FALSE(format.float32);
    const Finished got =
        run({"monitor", "--input", "-", "--rate", "192000"}, bytes.substr(format.dataAt));
    ASSERT_EQ(got.status, 0) << got.err;
    EXPECT_NE(got.out.find(" s  PI C201\n"), std::string::npos) << got.out;
    EXPECT_NE(got.out.find("\"On air now\"\n"), std::string::npos) << got.out;
}

TEST_F(OffAirCommand, VerifyPassesTheSettingsOnAirAndNamesAFieldThatDiffers) {
    const Finished same = run({"verify", "--input", wav()});
    EXPECT_EQ(same.status, 0) << same.out << same.err;
    // Each field's delay to air from the file's first sample: within the 8 s of the signal, the
    // PI (in every group) before the RadioText (a few groups a second, 4 characters each).
    const std::string firstRight = "first right on air, seconds from the input's first sample: ";
    const std::size_t at = same.out.find(firstRight);
    ASSERT_NE(at, std::string::npos) << same.out;
    const std::string delays =
        same.out.substr(at + firstRight.size(), same.out.find('\n', at) - at - firstRight.size());
    // Finds the field's name followed by a space and reads the number after it; stod skips the
    // space and stops at the first character that is not part of the number. A missing field gives
    // -1, which fails the check for more than 0.
    const auto delay = [&delays](const std::string& field) {
        const std::size_t from = delays.find(field + " ");
        return from == std::string::npos ? -1.0 : std::stod(delays.substr(from + field.size()));
    };
    for (const char* field : {"PI", "PS", "Programme type", "AF", "RadioText"}) {
        EXPECT_GT(delay(field), 0.0) << field << " in " << delays;
        EXPECT_LT(delay(field), 8.0) << field << " in " << delays;
    }
    EXPECT_LT(delay("PI"), delay("RadioText")) << delays;
    EXPECT_EQ(same.out.find("never right"), std::string::npos) << same.out;

    // The same signal against settings whose programme type is another: 10 on air, 5 stored.
    const std::string stored = readFile(settings());
    std::string changed = stored;
    changed.replace(changed.find("\n8=10\n"), 6, "\n8=5\n");
    writeFile(settings(), changed);
    const Finished differs = run({"verify", "--input", wav()});
    // Put back before the checks, because the other tests read the same file.
    writeFile(settings(), stored);
    // Status 8 stands for a difference found, apart from the 1 and 2 of the calls that fail below.
    EXPECT_EQ(differs.status, 8) << differs.out << differs.err;
    EXPECT_NE(differs.out.find("Programme type: on air 5, received 10, for 8.00 s from 0.00 s"),
              std::string::npos)
        << differs.out;
    // The fields that agree must not be reported along with the one that differs.
    EXPECT_EQ(differs.out.find("PI:"), std::string::npos) << differs.out;
    EXPECT_NE(differs.out.find("never right on air: Programme type\n"), std::string::npos)
        << differs.out;

    // A grace longer than the whole signal lets the difference pass, still named.
    const Finished graced = run({"verify", "--grace", "9", "--input", wav()});
    EXPECT_EQ(graced.status, 0) << graced.out;
}

// One call that must fail. An argument "WAV" or "SLOW" stands for a path that is known only once
// the suite has its directory; the test puts the path in.
struct BadCall {
    const char* name;
    std::vector<std::string> arguments;
    int status;
    const char* errorPart;
};

// GoogleTest calls this to show the parameter, which it would otherwise print as raw bytes.
void PrintTo(const BadCall& c, std::ostream* out) {
    *out << c.name;
}

class OffAirBadCall : public OffAirCommand, public testing::WithParamInterface<BadCall> {};

TEST_P(OffAirBadCall, EndsWithItsStatusAndOneLine) {
    const BadCall& c = GetParam();
    // A copy, because the parameter is const and the paths have to be put in.
    std::vector<std::string> arguments = c.arguments;
    for (std::string& a : arguments) {
        if (a == "WAV")
            a = wav();
        else if (a == "SLOW")
            a = slowWav();
    }
    const Finished got = run(arguments);
    EXPECT_EQ(got.status, c.status) << got.err;
    EXPECT_NE(got.err.find(c.errorPart), std::string::npos) << got.err;
    EXPECT_EQ(lines(got.err).size(), 1u) << got.err;
}

// Status 2 goes with arguments that are refused as such, 1 with an input that cannot be used. The
// same 48000 gives 2 when it comes from --rate and 1 when it comes from the WAV header.
const BadCall kBadCalls[] = {
    {"no_input", {"monitor"}, 2, "monitor needs --input"},
    {"input_elsewhere", {"show", "--input", "WAV"}, 2, "--input goes with monitor and verify"},
    {"rate_too_low", {"monitor", "--input", "-", "--rate", "48000"}, 2, "--rate wants"},
    {"grace_not_a_number", {"verify", "--input", "WAV", "--grace", "soon"}, 2, "--grace wants"},
    {"stdin_without_rate", {"monitor", "--input", "-"}, 1, "need --rate"},
    {"no_such_file", {"monitor", "--input", "/nonexistent/air.wav"}, 1, "cannot open"},
    {"not_a_wav", {"monitor", "--input", "/etc/hostname"}, 1, "no RIFF WAVE header"},
    {"no_such_card", {"monitor", "--input", "alsa:nosuchcard"}, 1, "nosuchcard"},
    {"wav_rate_too_low",
     {"verify", "--input", "SLOW"},
     1,
     "the signal has 48000 samples a second; the receiver takes 128000 to 1536000"},
};

INSTANTIATE_TEST_SUITE_P(Calls, OffAirBadCall, testing::ValuesIn(kBadCalls),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace kem::test
