// The modulator alone, read back by the tests' own receiver: the groups it was given come back,
// at every rate, and the signal measures as a transmitter engineer measures it (IEC 62106:
// subcarrier locked to the pilot's third harmonic within 10 degrees, level as set, spectrum
// within 57 +- 2.4 kHz).
#include "mpx_modulator.h"

#include <algorithm>
#include <cmath>
#include <ostream>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "command_decoder.h"
#include "group_generator.h"
#include "mpx_measure.h"

namespace kem::emulator {
namespace {

// Groups of the encoder's defaults with a text on air: 0A, 2A and 4A all come.
std::vector<Group> groupsOnAir(std::size_t count) {
    CommandDecoder decoder;
    const std::string text = "KEM FM 101.5";
    // PI C201, then the text on air and the clock.
    std::vector<std::uint8_t> bytes{53, 0xC2, 0x01, 55, static_cast<std::uint8_t>(text.size())};
    bytes.insert(bytes.end(), text.begin(), text.end());
    bytes.insert(bytes.end(), {60, 52, 0xDA, 0xB8, 21, 30, 2});
    for (const std::uint8_t byte : bytes)
        decoder.feed(byte, 0.0);
    GroupGenerator generator;
    std::vector<Group> groups;
    for (std::size_t i = 0; i < count; ++i)
        groups.push_back(generator.next(decoder.state()));
    return groups;
}

std::vector<float> modulate(const MpxSettings& settings, const std::vector<Group>& groups) {
    MpxModulator modulator(settings);
    std::vector<float> samples;
    for (const Group& group : groups)
        modulator.addGroup(group, samples);
    return samples;
}

struct RateCase {
    const char* name;
    std::uint32_t rate;
    double rdsKhz;
    std::optional<double> pilotKhz;
};

void PrintTo(const RateCase& c, std::ostream* out) {
    *out << c.name;
}

class Modulator : public ::testing::TestWithParam<RateCase> {};

const RateCase kRates[] = {
    {"r192000_pilot", 192000, 2.0, 6.75},
    {"r228000_pilot", 228000, 2.0, 6.75},
    {"r128000_no_pilot", 128000, 3.0, std::nullopt},
    {"r176400_pilot", 176400, 7.5, 10.0},
    {"r200001_no_pilot", 200001, 1.0, std::nullopt},
    {"r384000_pilot", 384000, 2.0, 6.0},
};

TEST_P(Modulator, TheGroupsComeBackAndTheSignalMeasuresAsSet) {
    const RateCase& c = GetParam();
    const std::vector<Group> groups = groupsOnAir(60);
    const std::vector<float> x = modulate({c.rate, c.rdsKhz, c.pilotKhz}, groups);
    ASSERT_FALSE(x.empty());

    if (c.pilotKhz) {
        const test::Tone pilot = test::measureTone(x, c.rate, 19000.0);
        EXPECT_NEAR(pilot.amplitude * 75.0, *c.pilotKhz, 0.01 * *c.pilotKhz);
        const double carrier = 3 * pilot.phaseDegrees;
        // IEC 62106: in phase or in quadrature with the pilot's third harmonic, within 10 degrees.
        const double recovered = test::recoverSubcarrierPhase(x, c.rate);
        const double apart = std::remainder(recovered - carrier, 90.0);
        EXPECT_LT(std::abs(apart), 10.0) << "subcarrier " << recovered << ", pilot x3 " << carrier;
    }

    const test::Demodulated got = test::demodulate(x, c.rate);
    EXPECT_EQ(got.blocksLost, 0u);
    // The signal runs a few bits behind: all but the last group or two come whole.
    ASSERT_GE(got.groups.size(), groups.size() - 2);
    for (std::size_t i = 0; i < got.groups.size(); ++i)
        ASSERT_EQ(got.groups[i], groups[i]) << "group " << i;

    if (!c.pilotKhz) {
        // The level is the peak of the RDS component.
        float peak = 0;
        for (const float s : x)
            peak = std::max(peak, std::abs(s));
        EXPECT_NEAR(peak * 75.0, c.rdsKhz, 0.05 * c.rdsKhz);

        // IEC 62106: the spectrum within 57 +- 2.4 kHz; outside 54-60 kHz 40 dB below the peak.
        constexpr std::size_t kSize = 8192;
        const std::vector<double> power = test::powerSpectrum(x, kSize);
        const double binHz = static_cast<double>(c.rate) / kSize;
        double inside = 0;
        double outside = 0;
        double worstHz = 0;
        for (std::size_t k = 0; k < power.size(); ++k) {
            const double hz = static_cast<double>(k) * binHz;
            if (hz >= 54000 && hz <= 60000) {
                inside = std::max(inside, power[k]);
            } else if (power[k] > outside) {
                outside = power[k];
                worstHz = hz;
            }
        }
        EXPECT_LT(10 * std::log10(outside / inside), -40.0) << "worst at " << worstHz << " Hz";
    }
}

TEST(ModulatorUnderNoise, FewerThanOneBlockInAHundredIsLostAt20DbSignalToNoise) {
    constexpr std::uint32_t kRate = 192000;
    const std::vector<Group> groups = groupsOnAir(120);
    std::vector<float> x = modulate({kRate, kDefaultRdsKhz, std::nullopt}, groups);
    double power = 0;
    for (const float s : x)
        power += static_cast<double>(s) * s;
    power /= static_cast<double>(x.size());
    // White noise over the whole band the samples carry, a hundredth of the signal's power.
    std::mt19937 random(62106);
    std::normal_distribution<float> noise(0.0F, static_cast<float>(std::sqrt(power / 100.0)));
    for (float& s : x)
        s += noise(random);

    const test::Demodulated got = test::demodulate(x, kRate);
    ASSERT_GT(got.blocks, 4 * (groups.size() - 2));
    EXPECT_LT(static_cast<double>(got.blocksLost), 0.01 * static_cast<double>(got.blocks));
}

INSTANTIATE_TEST_SUITE_P(Rates, Modulator, ::testing::ValuesIn(kRates),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace kem::emulator
