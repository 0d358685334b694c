// The emulator's RDS signal (--mpx) as a program makes it, set up over its pseudo-terminal,
// read back by the tests' own receiver and then by libv4l2rds, an RDS decoder no one here
// wrote: from a WAV file, from standard output and from ALSA's library through a real ALSA
// configuration of the test's own (a `plug` over `null`, the frames copied on the way in).
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "emulator_process.h"
#include "mpx_measure.h"
#include "mpx_station.h"
#include "port_client.h"
#include "rds_readback.h"
#include "temp_dir.h"
#include "uecp_frame.h"
#include "uecp_message.h"

namespace kem::test {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

const std::string& kText = kMpxText;
const std::vector<std::uint8_t>& kSettings = kMpxSettings;
constexpr const char* kSeconds = "8";

enum class Destination : std::uint8_t { Wav, Alsa };

// One row of the signal test. The name becomes part of the test's name, so it must be unique and
// hold only letters, digits and underscores.
struct SignalCase {
    const char* name;
    Destination destination;
    const char* format;
    std::uint32_t rate;
    unsigned channels;
    bool pilot;
};

// GoogleTest finds this by argument-dependent lookup and prints the name in place of the struct's
// raw bytes.
void PrintTo(const SignalCase& c, std::ostream* out) {
    *out << c.name;
}

// An ALSA configuration of the test's own, the only one ALSA's library reads (ALSA_CONFIG_PATH),
// and the tap (alsa_tap.cpp) preloaded into the emulator, which copies the frames it plays into
// `tapFile`. Its PCMs: kemtest, a plug over null (what the emulator plays through); silent, null
// itself; plug:NAME, a plug over NAME; recorder, a `file` PCM; command, a `file` PCM whose file is
// a command; shared, an `shm` PCM; loaded, a rate PCM whose type the configuration loads from a
// library of its own; looped, a chain that comes back to itself.
class ScopedAlsaConfig {
public:
    static std::string asanOptionsWithTap() {
        const char* given = std::getenv("ASAN_OPTIONS");
        std::string options = given ? given : "";
        return (options.empty() ? "" : options + ":") + "verify_asan_link_order=0";
    }

    ScopedAlsaConfig(const std::string& dir, const std::string& tapFile)
        : dir_(dir),
          variables_{Variable{"ALSA_CONFIG_PATH", dir + "/asound.conf", {}},
                     Variable{"KEM_ALSA_TAP", tapFile, {}},
                     Variable{"LD_PRELOAD", KEM_ALSA_TAP_PATH, {}},
                     // Under AddressSanitizer the tap comes before its runtime, which would
                     // refuse to start: the tap has nothing for it to watch.
                     Variable{"ASAN_OPTIONS", asanOptionsWithTap(), {}}} {
        writeFile(dir + "/asound.conf",
                  "pcm.null { type null }\n"
                  "pcm.silent { type null }\n"
                  "pcm.kemtest { type plug slave.pcm \"null\" }\n"
                  "pcm.recorder { type file slave.pcm \"null\" file \"" +
                      dir +
                      "/recorded.raw\" format \"raw\" }\n"
                      "pcm.command { type file slave.pcm \"null\" file \"|touch " +
                      dir +
                      "/ran\" format \"raw\" }\n"
                      "pcm.shared { type shm server \"local\" pcm \"null\" }\n"
                      "pcm.plug { @args [ SLAVE ] @args.SLAVE { type string } type plug "
                      "slave.pcm $SLAVE }\n"
                      "pcm.loaded { type rate slave { pcm \"null\" rate 48000 } }\n"
                      "pcm_type.rate { lib \"" +
                      dir +
                      "/libnothere.so\" }\n"
                      "pcm.looped { type plug slave.pcm \"looped\" }\n"
                      "pcm.server { type pulse }\n"
                      "pcm.pipes { type pipewire }\n"
                      "pcm_type.pipewire { lib \"" +
                      dir + "/libasound_module_pcm_pipewire.so\" }\n");
        for (Variable& v : variables_) {
            if (const char* old = std::getenv(v.name))
                v.saved = old;
            ::setenv(v.name, v.value.c_str(), 1);
        }
    }
    ~ScopedAlsaConfig() {
        for (const Variable& v : variables_) {
            if (v.saved)
                ::setenv(v.name, v.saved->c_str(), 1);
            else
                ::unsetenv(v.name);
        }
    }
    ScopedAlsaConfig(const ScopedAlsaConfig&) = delete;
    ScopedAlsaConfig& operator=(const ScopedAlsaConfig&) = delete;

private:
    struct Variable {
        const char* name;
        std::string value;
        std::optional<std::string> saved;
    };
    std::string dir_;
    std::vector<Variable> variables_;
};

// Has the same name as the receiver's signal type. Inside this unnamed namespace plain MpxSignal
// means the fixture, so the tests write kem::test::MpxSignal for the signal.
class MpxSignal : public ::testing::TestWithParam<SignalCase> {
protected:
    // Starts the emulator with air time held until the client closes the port, sends the
    // settings, and waits for it to end by itself after the signal's seconds.
    void runWithSettings(const std::vector<std::string>& signalArgs) {
        std::vector<std::string> args = {"--start-on-close", "--seconds", kSeconds, "--groups",
                                         groupsPath_};
        args.insert(args.end(), signalArgs.begin(), signalArgs.end());
        EmulatorProcess emulator(dir_.path(), args);
        {
            // The inner scope matters: leaving it closes the port, and that starts the air time.
            // With the client still open, the wait below would run out.
            PortClient port(emulator.linkPath());
            port.write(kSettings);
            // The answer to this status query comes after the settings have been taken, so the
            // first group on air already carries them.
            port.write({0x30});
            EXPECT_EQ(port.readByte(2000ms), std::optional<std::uint8_t>('R'));
        }
        const std::optional<int> status = emulator.wait(20000ms);
        // A fatal failure only leaves this helper, not the test that called it. Callers therefore
        // wrap the call in ASSERT_NO_FATAL_FAILURE.
        ASSERT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0)
            << emulator.standardError();
    }

    TempDir dir_;
    // Initialised from dir_, so it must stay declared after it.
    const std::string groupsPath_ = dir_.file("groups.txt");
};

TEST_P(MpxSignal, TheReceiverReadsTheGroupsTheStreamCarriesAndTheLibraryTheSettings) {
    const SignalCase& c = GetParam();
    std::vector<std::string> args = {"--format",   c.format,
                                     "--rate",     std::to_string(c.rate),
                                     "--channels", std::to_string(c.channels)};
    if (c.pilot)
        args.push_back("--pilot");
    kem::test::MpxSignal signal;
    const bool float32 = std::string(c.format) == "f32";
    if (c.destination == Destination::Wav) {
        const std::string wav = dir_.file("signal.wav");
        args.insert(args.end(), {"--mpx", wav});
        ASSERT_NO_FATAL_FAILURE(runWithSettings(args));
        signal = parseWav(readFile(wav));
    } else {
        const std::string raw = dir_.file("alsa.raw");
        const ScopedAlsaConfig alsa(dir_.path(), raw);
        args.insert(args.end(), {"--mpx", "alsa:kemtest"});
        ASSERT_NO_FATAL_FAILURE(runWithSettings(args));
        signal = parseRawFrames(readFile(raw), c.rate, c.channels, float32);
    }
    EXPECT_EQ(signal.rate, c.rate);
    EXPECT_EQ(signal.channels, c.channels);
    // Exactly the seconds asked for.
    EXPECT_EQ(signal.left.size(), std::stoul(kSeconds) * c.rate);
    if (c.channels == 2) {
        EXPECT_EQ(signal.right, signal.left);
    }

    const Demodulated got = demodulate(signal.left, c.rate);
    EXPECT_EQ(got.blocksLost, 0u);

    // The signal carries the groups the stream writes, from the first on.
    const std::vector<RdsGroup> written = parseGroupLines(readFile(groupsPath_));
    ASSERT_GE(got.groups.size(), 85u);  // 8 s of 11.4 groups a second, the last one cut
    ASSERT_LE(got.groups.size(), written.size());
    for (std::size_t i = 0; i < got.groups.size(); ++i)
        ASSERT_EQ(got.groups[i], written[i]) << "group " << i;

    const ScopedUtcZone utc;
    const Readback read = readBack(got.groups);
    EXPECT_EQ(read.groupErrors, 0u);
    EXPECT_EQ(read.pi, 0xD3C4);
    EXPECT_EQ(read.pty, 5);
    EXPECT_EQ(read.tp, true);
    EXPECT_EQ(read.ta, false);
    EXPECT_EQ(read.ms, false);
    EXPECT_EQ(read.di, 0x01 | 0x02);  // stereo, artificial head
    EXPECT_EQ(read.afMHz, (std::vector<double>{97.5, 89.5}));
    EXPECT_TRUE(read.afComplete);
    EXPECT_EQ(read.radioText, kText);
    ASSERT_FALSE(read.ps.empty());
    EXPECT_EQ(read.ps[0].text, "KEM RADI");
    ASSERT_FALSE(read.clocks.empty());
    EXPECT_EQ(read.clocks[0].group, 0u);
    EXPECT_EQ(read.clocks[0].mjd, 60764u);
    EXPECT_EQ(read.clocks[0].hour, 21u);
    EXPECT_EQ(read.clocks[0].minute, 30u);
    EXPECT_EQ(read.clocks[0].offsetHalfHours, 2);
}

// Covers both destinations, both formats, mono and stereo, with and without pilot. 128000 is the
// lowest rate accepted, as 127999 is refused among the bad options below; 228000 is exactly 4
// samples per 57 kHz cycle.
const SignalCase kSignals[] = {
    {"wav_s16_192000_mono_pilot", Destination::Wav, "s16", 192000, 1, true},
    {"wav_f32_228000_stereo", Destination::Wav, "f32", 228000, 2, false},
    {"wav_s16_128000_mono", Destination::Wav, "s16", 128000, 1, false},
    {"alsa_s16_192000_mono_pilot", Destination::Alsa, "s16", 192000, 1, true},
    {"alsa_f32_176400_stereo_pilot", Destination::Alsa, "f32", 176400, 2, true},
};

INSTANTIATE_TEST_SUITE_P(Destinations, MpxSignal, ::testing::ValuesIn(kSignals),
                         [](const auto& row) { return std::string(row.param.name); });

// The levels as set on the command line, measured as a transmitter engineer measures them.
struct LevelCase {
    const char* name;
    // RDS deviation in kHz, as text: it is passed to --level unchanged and parsed again for the
    // comparison.
    const char* level;
    // Pilot deviation in kHz; when empty, --pilot is left off the command line.
    std::optional<const char*> pilot;
};

void PrintTo(const LevelCase& c, std::ostream* out) {
    *out << c.name;
}

class MpxLevel : public ::testing::TestWithParam<LevelCase> {};

TEST_P(MpxLevel, PeaksAtTheLevelSetAndLocksToThePilot) {
    const LevelCase& c = GetParam();
    TempDir dir;
    const std::string wav = dir.file("signal.wav");
    // No client connects here, so the emulator runs on its defaults. The f32 format avoids 16-bit
    // rounding, which would weigh most at the low levels.
    std::vector<std::string> args = {"--link", dir.file("encoder"), "--mpx", wav,       "--format",
                                     "f32",    "--seconds",         "3",     "--level", c.level};
    if (c.pilot)
        args.push_back(std::string("--pilot=") + *c.pilot);
    const std::optional<int> status = runEmulator(args, dir.file("out"), dir.file("err"));
    ASSERT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0)
        << readFile(dir.file("err"));
    const kem::test::MpxSignal signal = parseWav(readFile(wav));
    const double level = std::stod(c.level);

    // The plain peak works only without a pilot, since with one it would include both signals. For
    // 2.0 kHz the peak should be about 2 / 75 = 0.0267, and 5 % allows 1.9 to 2.1 kHz.
    if (!c.pilot) {
        // The level is the peak of the signal: a full-scale sample stands for 75 kHz.
        float peak = 0;
        for (const float s : signal.left)
            peak = std::max(peak, std::abs(s));
        EXPECT_NEAR(peak * 75.0, level, 0.05 * level);
        return;
    }
    // Measures the 19 kHz tone alone, so the RDS signal beside it does not count. A 6.75 kHz pilot
    // has an amplitude of 0.09.
    const Tone pilot = measureTone(signal.left, signal.rate, 19000.0);
    const double pilotLevel = std::stod(*c.pilot);
    EXPECT_NEAR(pilot.amplitude * 75.0, pilotLevel, 0.05 * pilotLevel);
    // IEC 62106: the subcarrier in phase or in quadrature with the pilot's third harmonic,
    // within 10 degrees (its sign is the data's, so modulo 180).
    const double subcarrier = recoverSubcarrierPhase(signal.left, signal.rate);
    // The remainder by 90 lies between -45 and 45, so in phase, in quadrature and a flipped sign
    // all come out near 0. A subcarrier at 100 degrees with the pilot at 2 gives 100 - 6 = 94,
    // hence 4.
    const double apart = std::remainder(subcarrier - 3 * pilot.phaseDegrees, 90.0);
    EXPECT_LT(std::abs(apart), 10.0)
        << "subcarrier " << subcarrier << ", pilot " << pilot.phaseDegrees;
}

// 1.0 and 7.5 sit at the ends of the accepted range: 0.9 and 7.6 are refused below.
const LevelCase kLevels[] = {
    {"rds_1_0", "1.0", std::nullopt},    {"rds_2_0", "2.0", std::nullopt},
    {"rds_7_5", "7.5", std::nullopt},    {"rds_2_0_pilot_6_75", "2.0", "6.75"},
    {"rds_4_0_pilot_9_0", "4.0", "9.0"},
};

INSTANTIATE_TEST_SUITE_P(Levels, MpxLevel, ::testing::ValuesIn(kLevels),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(MpxUecp, FramesOverThePortReachTheSignal) {
    TempDir dir;
    const std::string wav = dir.file("signal.wav");
    EmulatorProcess emulator(dir.path(), {"--protocol", "uecp", "--acknowledge", "--start-on-close",
                                          "--seconds", "4", "--mpx", wav});
    {
        PortClient port(emulator.linkPath());
        const auto frame = [](const std::vector<uecp::MessageElement>& elements,
                              std::uint8_t sequence) {
            return uecp::encodeFrame({0, sequence, uecp::message(elements)});
        };
        port.write(frame({uecp::piElement(0xE2A1), uecp::ptyElement(7), uecp::psElement("UECP FM"),
                          uecp::taTpElement(false, true)},
                         0));
        port.write(frame({uecp::radioTextElement("Over UECP", true)}, 9));
        // The acknowledgement of the last frame ends with the stop byte: all are taken.
        std::optional<std::uint8_t> byte;
        while ((byte = port.readByte(2000ms)) && *byte != 0xFF) {
        }
        ASSERT_EQ(byte, std::optional<std::uint8_t>(0xFF));
    }
    const std::optional<int> status = emulator.wait(20000ms);
    ASSERT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0)
        << emulator.standardError();

    const kem::test::MpxSignal signal = parseWav(readFile(wav));
    const Demodulated got = demodulate(signal.left, signal.rate);
    EXPECT_EQ(got.blocksLost, 0u);
    const Readback read = readBack(got.groups);
    EXPECT_EQ(read.pi, 0xE2A1);
    EXPECT_EQ(read.pty, 7);
    EXPECT_EQ(read.tp, true);
    ASSERT_FALSE(read.ps.empty());
    EXPECT_EQ(read.ps[0].text, "UECP FM ");
    EXPECT_EQ(read.radioText, "Over UECP");
}

TEST(MpxStandardOutput, CarriesTheSameSignalAsRawFrames) {
    TempDir dir;
    const std::string groups = dir.file("groups.txt");
    const std::optional<int> status = runEmulator({"--link", dir.file("encoder"), "--mpx", "-",
                                                   "--seconds", "3", "--groups", groups, "--pilot"},
                                                  dir.file("out"), dir.file("err"));
    ASSERT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0)
        << readFile(dir.file("err"));
    // The ready line goes to standard error: standard output holds the frames alone.
    EXPECT_NE(readFile(dir.file("err")).find("ready "), std::string::npos);
    const kem::test::MpxSignal signal = parseRawFrames(readFile(dir.file("out")), 192000, 1, false);
    ASSERT_EQ(signal.left.size(), 3u * 192000);
    const Demodulated got = demodulate(signal.left, 192000);
    EXPECT_EQ(got.blocksLost, 0u);
    const std::vector<RdsGroup> written = parseGroupLines(readFile(groups));
    ASSERT_GE(got.groups.size(), 30u);
    for (std::size_t i = 0; i < got.groups.size(); ++i)
        ASSERT_EQ(got.groups[i], written.at(i)) << "group " << i;
}

// A symbolic link at the output path must make the emulator fail, and the file behind it must stay
// as it was.
TEST(MpxFile, IsNeverWrittenThroughALink) {
    TempDir dir;
    const std::string target = dir.file("target");
    writeFile(target, "keep");
    const std::string link = dir.file("signal.wav");
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
    const std::optional<int> status =
        runEmulator({"--link", dir.file("encoder"), "--mpx", link, "--seconds", "1"},
                    dir.file("out"), dir.file("err"));
    ASSERT_TRUE(status && WIFEXITED(*status));
    EXPECT_EQ(WEXITSTATUS(*status), 1);
    EXPECT_NE(readFile(dir.file("err")).find("cannot open " + link), std::string::npos)
        << readFile(dir.file("err"));
    // Opening the target with truncation would already have emptied it, even if no sample
    // followed.
    EXPECT_EQ(readFile(target), "keep");
}

struct BadOptionCase {
    const char* name;
    std::vector<std::string> args;
    // Looked for anywhere in standard error, so a row can give just the telling part of the
    // message.
    const char* message;
};

void PrintTo(const BadOptionCase& c, std::ostream* out) {
    *out << c.name;
}

class MpxBadOption : public ::testing::TestWithParam<BadOptionCase> {};

TEST_P(MpxBadOption, IsRefusedWithItsReasonAndStatus2) {
    const BadOptionCase& c = GetParam();
    TempDir dir;
    std::vector<std::string> args = {"--link", dir.file("encoder")};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const std::optional<int> status = runEmulator(args, dir.file("out"), dir.file("err"));
    ASSERT_TRUE(status && WIFEXITED(*status));
    // Status 2 stands for refused options, while failures to open an output, as in the link and
    // sound card tests, end with 1.
    EXPECT_EQ(WEXITSTATUS(*status), 2);
    EXPECT_NE(readFile(dir.file("err")).find(c.message), std::string::npos)
        << readFile(dir.file("err"));
}

// The numeric rows for --rate and --level sit one step outside the accepted range, so moving a
// limit means changing them along with the passing cases above. Later rows cover options that need
// --mpx and options that cannot go together.
const BadOptionCase kBadOptions[] = {
    {"rate_too_low", {"--mpx", "x.wav", "--rate", "127999"}, "--rate wants samples a second"},
    {"rate_not_a_number", {"--mpx", "x.wav", "--rate", "fast"}, "--rate wants"},
    {"level_too_low", {"--mpx", "x.wav", "--level", "0.9"}, "--level wants the RDS deviation"},
    {"level_too_high", {"--mpx", "x.wav", "--level", "7.6"}, "--level wants"},
    {"pilot_too_high", {"--mpx", "x.wav", "--pilot=10.5"}, "--pilot wants"},
    {"pilot_empty", {"--mpx", "x.wav", "--pilot="}, "--pilot wants"},
    {"three_channels", {"--mpx", "x.wav", "--channels", "3"}, "--channels wants 1 or 2"},
    {"format_s24", {"--mpx", "x.wav", "--format", "s24"}, "--format wants s16 or f32"},
    {"no_seconds", {"--mpx", "x.wav", "--seconds", "0"}, "--seconds wants"},
    {"rate_without_mpx", {"--rate", "192000"}, "--rate needs --mpx"},
    {"pilot_without_mpx", {"--pilot"}, "--pilot needs --mpx"},
    {"stdout_twice", {"--mpx", "-", "--groups", "-"}, "all want standard output"},
    {"alsa_without_device", {"--mpx", "alsa:"}, "needs a device name"},
    {"seconds_and_duration",
     {"--mpx", "x.wav", "--seconds", "1", "--duration", "1"},
     "exclude each other"},
};

INSTANTIATE_TEST_SUITE_P(Options, MpxBadOption, ::testing::ValuesIn(kBadOptions),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(MpxAlsa, AnUnknownDeviceIsNamedAndTheEmulatorDoesNotStart) {
    TempDir dir;
    const ScopedAlsaConfig alsa(dir.path(), dir.file("unused.raw"));
    const std::optional<int> status =
        runEmulator({"--link", dir.file("encoder"), "--mpx", "alsa:nosuchcard", "--seconds", "1"},
                    dir.file("out"), dir.file("err"));
    ASSERT_TRUE(status && WIFEXITED(*status));
    EXPECT_EQ(WEXITSTATUS(*status), 1);
    EXPECT_NE(readFile(dir.file("err")).find("cannot open sound card nosuchcard"),
              std::string::npos)
        << readFile(dir.file("err"));
}

// Only a chain that ends at a sound card, null or a sound server is played: an ALSA device that
// writes a file (through any link at its path), runs a command, or goes through shared memory or
// a library the configuration names is refused before it is opened, and says why.
struct AlsaDeviceCase {
    const char* name;
    const char* device;
    const char* refusal;      // null: the emulator plays it
    bool passesOnly = false;  // a sound server: passes the check (none runs here to play to)
};

void PrintTo(const AlsaDeviceCase& c, std::ostream* out) {
    *out << c.name;
}

class MpxAlsaDevice : public ::testing::TestWithParam<AlsaDeviceCase> {};

TEST_P(MpxAlsaDevice, OnlyAChainToACardOrNullIsPlayed) {
    const AlsaDeviceCase& c = GetParam();
    TempDir dir;
    const ScopedAlsaConfig alsa(dir.path(), dir.file("tap.raw"));
    const std::string device = std::string("alsa:") + c.device;
    const std::optional<int> status =
        runEmulator({"--link", dir.file("encoder"), "--mpx", device, "--seconds", "1"},
                    dir.file("out"), dir.file("err"));
    const std::string err = readFile(dir.file("err"));
    ASSERT_TRUE(status && WIFEXITED(*status)) << err;
    if (c.passesOnly) {
        // No sound server here: the check passes it, and ALSA's open is what fails.
        EXPECT_EQ(err.find("refusing sound card"), std::string::npos) << err;
        return;
    }
    if (!c.refusal) {
        EXPECT_EQ(WEXITSTATUS(*status), 0) << err;
        EXPECT_FALSE(readFile(dir.file("tap.raw")).empty()) << err;
        return;
    }
    EXPECT_EQ(WEXITSTATUS(*status), 1) << err;
    EXPECT_NE(err.find(std::string("refusing sound card ") + c.device + ": " + c.refusal),
              std::string::npos)
        << err;
    EXPECT_TRUE(readFile(dir.file("tap.raw")).empty());
    EXPECT_EQ(::access(dir.file("recorded.raw").c_str(), F_OK), -1);
    EXPECT_EQ(::access(dir.file("ran").c_str(), F_OK), -1);
}

const AlsaDeviceCase kAlsaDevices[] = {
    {"plug_over_null", "kemtest", nullptr},
    {"null", "silent", nullptr},
    {"inline_plug_over_null", "plug:silent", nullptr},
    {"file", "recorder", "its chain holds a PCM of type 'file'"},
    {"command", "command", "its chain holds a PCM of type 'file'"},
    {"shared_memory", "shared", "its chain holds a PCM of type 'shm'"},
    {"plug_over_file", "plug:recorder", "its chain holds a PCM of type 'file'"},
    {"type_from_a_library", "loaded", "its configuration loads the PCM type 'rate' from a library"},
    {"loop", "looped", "its chain of PCMs is deeper than"},
    {"sound_server", "server", nullptr, true},
    {"sound_server_from_another_library", "pipes",
     "its configuration loads the PCM type 'pipewire' from a library other than the system's"},
};

INSTANTIATE_TEST_SUITE_P(Devices, MpxAlsaDevice, ::testing::ValuesIn(kAlsaDevices),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace kem::test
