// The receiver against the emulator's MPX signal (rds-emulator --mpx FILE.wav --fast) as a
// radio gets it: at 171, 192 and 228 kHz, with and without the pilot, upside down, its carrier
// 10 Hz off, the sound card's clock 200 ppm off, under white noise. The station view must be
// exactly what was sent, and no group whose fields differ from the ones sent may pass.
#include <sys/wait.h>

#include <chrono>
#include <cmath>
#include <iostream>
#include <optional>
#include <ostream>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "emulator_process.h"
#include "mpx_measure.h"
#include "mpx_station.h"
#include "port_client.h"
#include "rds_readback.h"
#include "receiver.h"
#include "temp_dir.h"

namespace kem::test {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

const std::string& kText = kMpxText;
const std::vector<std::uint8_t>& kSettings = kMpxSettings;
constexpr const char* kSeconds = "10";

struct Case {
    const char* name;
    std::uint32_t rate;      // the emulator's
    std::uint32_t toldRate;  // the receiver's: another one is a sound card's clock error
    bool pilot;
    bool inverted;
    double carrierOffsetHz;
    std::optional<double> snrDb;  // RDS power against white noise over the whole band
    // Too noisy for the whole station to come in 10 s: only that nothing wrong passes.
    bool partial = false;
};

void PrintTo(const Case& c, std::ostream* out) {
    *out << c.name;
}

class OffAir : public ::testing::TestWithParam<Case> {
protected:
    // The emulator's signal for the settings above, and the groups it wrote.
    std::vector<float> signal(const Case& c) {
        const std::string wav = dir_.file("signal.wav");
        std::vector<std::string> args = {"--start-on-close",
                                         "--fast",
                                         "--seconds",
                                         kSeconds,
                                         "--groups",
                                         groups_,
                                         "--mpx",
                                         wav,
                                         "--rate",
                                         std::to_string(c.rate)};
        if (c.pilot)
            args.push_back("--pilot");
        {
            EmulatorProcess emulator(dir_.path(), args);
            {
                PortClient port(emulator.linkPath());
                port.write(kSettings);
                port.write({0x30});
                EXPECT_EQ(port.readByte(2000ms), std::optional<std::uint8_t>('R'));
            }
            const std::optional<int> status = emulator.wait(20000ms);
            EXPECT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0)
                << emulator.standardError();
        }
        return parseWav(readFile(wav)).left;
    }

    TempDir dir_;
    const std::string groups_ = dir_.file("groups.txt");
};

TEST_P(OffAir, TheStationViewIsWhatWasSentAndNoWrongGroupPasses) {
    const Case& c = GetParam();
    std::vector<float> x = signal(c);
    ASSERT_FALSE(x.empty());
    if (c.carrierOffsetHz != 0)
        x = shiftedInFrequency(x, c.rate, c.carrierOffsetHz);
    if (c.inverted) {
        for (float& s : x)
            s = -s;
    }
    if (c.snrDb) {
        // The RDS component's power, measured before the noise (the pilot's taken off).
        double power = 0;
        for (const float s : x)
            power += static_cast<double>(s) * s;
        power /= static_cast<double>(x.size());
        if (c.pilot)
            power -= 0.5 * std::pow(6.75 / 75.0, 2);
        std::mt19937 random(62106);
        std::normal_distribution<float> noise(
            0.0F, static_cast<float>(std::sqrt(power / std::pow(10.0, *c.snrDb / 10))));
        for (float& s : x)
            s += noise(random);
    }

    const std::vector<RdsGroup> written = parseGroupLines(readFile(groups_));
    const std::set<RdsGroup> sent(written.begin(), written.end());
    std::string ring = kText + " ";
    std::set<std::string> windows;
    for (std::size_t at = 0; at < ring.size(); ++at)
        windows.insert((ring + ring).substr(at, 8));

    // Fed a tenth of a second at a time, as a sound card gives it.
    receiver::Receiver radio(c.toldRate);
    std::size_t whole = 0;
    std::set<std::string> pages;
    const std::size_t step = c.toldRate / 10;
    for (std::size_t at = 0; at < x.size(); at += step) {
        radio.feed(x.data() + at, std::min(step, x.size() - at));
        for (const receiver::ReceivedGroup& group : radio.takeGroups()) {
            if (!group.whole())
                continue;
            ++whole;
            EXPECT_TRUE(sent.contains(group.blocks))
                << std::hex << group.blocks[0] << " " << group.blocks[1] << " " << group.blocks[2]
                << " " << group.blocks[3];
        }
        if (radio.view().ps) {
            pages.insert(*radio.view().ps);
            EXPECT_TRUE(windows.contains(*radio.view().ps)) << '"' << *radio.view().ps << '"';
        }
    }
    std::cout << c.name << ": " << radio.counts().bad << " of " << radio.counts().blocks
              << " blocks wrong, " << radio.counts().corrected << " corrected, " << whole
              << " whole groups of " << written.size() << "\n";
    const receiver::StationView& view = radio.view();
    if (c.partial) {
        EXPECT_GE(whole, 10u);
        if (view.pi) {
            EXPECT_EQ(view.pi, 0xD3C4);
        }
        if (view.radioText) {
            EXPECT_EQ(view.radioText, kText);
        }
        return;
    }
    EXPECT_GE(whole, c.snrDb ? 40u : written.size() - 2);

    EXPECT_EQ(view.pi, 0xD3C4);
    EXPECT_EQ(view.pty, 5);
    EXPECT_EQ(view.tp, true);
    EXPECT_EQ(view.ta, false);
    EXPECT_EQ(view.ms, false);
    EXPECT_EQ(view.di, 0x01 | 0x02);
    EXPECT_EQ(view.afCodes, (std::vector<std::uint8_t>{100, 20}));
    EXPECT_EQ(view.radioText, kText);
    // The PS stepped: more than one page, each a window of the text.
    EXPECT_GE(pages.size(), 2u);
    // One 4A group a minute, the first one: under noise it may be lost, never wrong.
    if (!c.snrDb) {
        ASSERT_TRUE(view.clock);
    } else if (!view.clock) {
        return;
    }
    EXPECT_EQ(view.clock->mjd, 60764u);
    EXPECT_EQ(view.clock->hour, 21u);
    EXPECT_EQ(view.clock->minute, 30u);
    EXPECT_EQ(view.clock->offsetHalfHours, 2);
    if (!c.snrDb) {
        EXPECT_EQ(radio.counts().bad, 0u);
    }
}

const Case kCases[] = {
    {"r171000_pilot", 171000, 171000, true, false, 0, std::nullopt},
    {"r192000_no_pilot", 192000, 192000, false, false, 0, std::nullopt},
    {"r228000_pilot_inverted", 228000, 228000, true, true, 0, std::nullopt},
    {"r192000_clock_200ppm_fast", 192038, 192000, false, false, 0, std::nullopt},
    {"r228000_clock_200ppm_slow_pilot", 227954, 228000, true, false, 0, std::nullopt},
    {"r171000_carrier_10hz_up", 171000, 171000, false, false, 10.0, std::nullopt},
    {"r192000_carrier_10hz_down_inverted", 192000, 192000, true, true, -10.0, std::nullopt},
    {"r192000_noise_10db", 192000, 192000, false, false, 0, 10.0},
    {"r192000_noise_0db", 192000, 192000, true, false, 0, 0.0},
    // Where the carrier's first measure is mostly noise: the loop must not stay on a false lock.
    {"r228000_noise_minus13db_pilot", 228000, 228000, true, false, 0, -13.0},
    {"r192000_noise_minus12db", 192000, 192000, false, false, 0, -12.0},
    // Where bit errors are corrected: every whole group must still be one that was sent.
    {"r171000_noise_minus13db", 171000, 171000, false, false, 0, -13.0, true},
    {"r192000_noise_minus13db", 192000, 192000, false, false, 0, -13.0},
    {"r192000_noise_minus15db_pilot", 192000, 192000, true, false, 0, -15.0, true},
    {"r228000_noise_minus15db", 228000, 228000, false, false, 0, -15.0, true},
    {"r171000_noise_minus6db_carrier_and_clock_off", 171034, 171000, false, true, 10.0, -6.0},
};

INSTANTIATE_TEST_SUITE_P(Signals, OffAir, ::testing::ValuesIn(kCases),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace kem::test
