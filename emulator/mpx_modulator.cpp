#include "mpx_modulator.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>
#include <numeric>
#include <stdexcept>

#include "rds_block.h"

namespace kem::emulator {
namespace {

namespace block = protocol::block;
using std::numbers::pi;

// A bit lasts td = 1/1187.5 s = 48 periods of the subcarrier; time in bits below.
constexpr double kBitSeconds = 1.0 / kRdsBitsPerSecond;
// Bit k starts at sample k * rate * 2 / kBitDenominator.
constexpr std::uint64_t kBitDenominator = 2375;
// A shaped symbol is kept to this many bits either side of its centre, a window taking it to
// zero over the outer kTaperBits: the spectrum outside 54-60 kHz then measures more than 80 dB
// below its peak.
constexpr double kHalfSpanBits = 4.0;
constexpr double kTaperBits = 2.0;
// The filter's impulse response is tabulated this finely and read between the points.
constexpr int kGridPerBit = 256;
constexpr int kFrequencySteps = 1024;
// At most this many fractions of a sample a symbol may start at; finer is exact enough.
constexpr std::uint32_t kMaxPhases = 256;

// The encoder's half of the data filter, |H(f)| = sqrt(cos(pi f td / 4)) for 0 <= f <= 2/td
// (IEC 62106: the overall response cos(pi f td / 4) split equally between encoder and
// receiver), as an impulse response h(t) = 2 * integral of |H(f)| cos(2 pi f t) df,
// tabulated for t >= 0 in steps of td / kGridPerBit (h is even).
std::vector<double> filterResponse(double lastBits) {
    const auto points = static_cast<std::size_t>(std::ceil(lastBits * kGridPerBit)) + 2;
    std::vector<double> gain(kFrequencySteps);
    const double top = 2.0;  // 2/td, in cycles per bit
    const double df = top / kFrequencySteps;
    for (int i = 0; i < kFrequencySteps; ++i) {
        const double f = (i + 0.5) * df;  // midpoints: the root's edge at 2/td is never hit
        gain[static_cast<std::size_t>(i)] = std::sqrt(std::cos(pi * f / 4.0));
    }
    std::vector<double> h(points);
    for (std::size_t n = 0; n < points; ++n) {
        const double t = static_cast<double>(n) / kGridPerBit;
        double sum = 0;
        for (int i = 0; i < kFrequencySteps; ++i)
            sum += gain[static_cast<std::size_t>(i)] * std::cos(2 * pi * (i + 0.5) * df * t);
        h[n] = 2 * sum * df;
    }
    return h;
}

double readBetween(const std::vector<double>& table, double bits) {
    const double at = std::abs(bits) * kGridPerBit;
    const auto i = static_cast<std::size_t>(at);
    if (i + 1 >= table.size())
        return 0.0;
    const double f = at - static_cast<double>(i);
    return table[i] * (1 - f) + table[i + 1] * f;
}

// The biphase symbol of a 1 (IEC 62106: an impulse, then one of the opposite sign td/2
// later), filtered and windowed, at `u` bits from its centre.
double shapedSymbol(const std::vector<double>& h, double u) {
    const double distance = std::abs(u);
    if (distance >= kHalfSpanBits)
        return 0.0;
    double window = 1.0;
    if (distance > kHalfSpanBits - kTaperBits)
        window = 0.5 * (1 + std::cos(pi * (distance - (kHalfSpanBits - kTaperBits)) / kTaperBits));
    return window * (readBetween(h, u + 0.25) - readBetween(h, u - 0.25));
}

// The largest sum of the symbols' magnitudes at any moment: the peak of the worst run of
// bits, which the level scales to.
double worstPeak(const std::vector<double>& h) {
    constexpr int kSteps = 512;
    double worst = 0;
    for (int step = 0; step < kSteps; ++step) {
        double sum = 0;
        for (double u = static_cast<double>(step) / kSteps - kHalfSpanBits - 1;
             u < kHalfSpanBits + 1; u += 1.0)
            sum += std::abs(shapedSymbol(h, u));
        worst = std::max(worst, sum);
    }
    return worst;
}

void checkSettings(const MpxSettings& settings) {
    if (settings.rate < kMinMpxRate || settings.rate > kMaxMpxRate)
        throw std::invalid_argument("sample rate out of range");
    if (!(settings.rdsKhz >= kMinRdsKhz && settings.rdsKhz <= kMaxRdsKhz))
        throw std::invalid_argument("RDS level out of range");
    if (settings.pilotKhz &&
        !(*settings.pilotKhz >= kMinPilotKhz && *settings.pilotKhz <= kMaxPilotKhz))
        throw std::invalid_argument("pilot level out of range");
}

}  // namespace

MpxModulator::MpxModulator(const MpxSettings& settings)
    : rate_((checkSettings(settings), settings.rate)),
      bitStep_(2ULL * settings.rate),
      hasPilot_(settings.pilotKhz.has_value()) {
    const std::uint64_t exact = kBitDenominator / std::gcd(bitStep_, kBitDenominator);
    exactPhases_ = exact <= kMaxPhases;
    phases_ = exactPhases_ ? static_cast<std::uint32_t>(exact) : kMaxPhases;

    const std::vector<double> h = filterResponse(kHalfSpanBits + 1);
    const double scale = 1.0 / worstPeak(h);
    const double samplesPerBit = rate_ * kBitSeconds;
    symbolLength_ = static_cast<std::size_t>(std::ceil(2 * kHalfSpanBits * samplesPerBit)) + 2;
    symbols_.resize(phases_ * symbolLength_);
    for (std::uint32_t q = 0; q < phases_; ++q) {
        for (std::size_t j = 0; j < symbolLength_; ++j) {
            // Sample j of a symbol whose bit starts q/phases_ of a sample after sample 0; the
            // centre comes kHalfSpanBits after the start of the bit.
            const double bits =
                (static_cast<double>(j) - static_cast<double>(q) / phases_) / samplesPerBit;
            symbols_[q * symbolLength_ + j] =
                static_cast<float>(scale * shapedSymbol(h, bits - kHalfSpanBits));
        }
    }

    // One phase accumulator, counting in 1/rate of a cycle: exact, so the pilot and the
    // subcarrier at three times its phase repeat after `period` samples for ever.
    const auto pilotStep = static_cast<std::uint32_t>(kPilotHz);
    const std::uint32_t period = rate_ / std::gcd(rate_, pilotStep);
    const double rdsAmplitude = settings.rdsKhz / kFullScaleKhz;
    const double pilotAmplitude = settings.pilotKhz.value_or(0.0) / kFullScaleKhz;
    carrier_.resize(period);
    pilot_.resize(period);
    std::uint32_t phase = 0;
    for (std::uint32_t n = 0; n < period; ++n) {
        const double theta = 2 * pi * phase / rate_;
        // In phase with the pilot's third harmonic: both cross zero upwards together.
        carrier_[n] = static_cast<float>(rdsAmplitude * std::sin(3 * theta));
        pilot_[n] = static_cast<float>(pilotAmplitude * std::sin(theta));
        phase = static_cast<std::uint32_t>((std::uint64_t{phase} + pilotStep) % rate_);
    }
    sum_.assign(symbolLength_ + maxGroupSamples() + 2, 0.0F);
}

std::size_t MpxModulator::maxGroupSamples() const {
    return static_cast<std::size_t>(block::kGroupBits * bitStep_ / kBitDenominator) + 1;
}

void MpxModulator::addGroup(const Group& group, std::vector<float>& out) {
    // IEC 62106: block C of a version B group carries offset C'.
    const bool versionB = (group[1] >> protocol::group::kTypeShift) & 1U;
    const block::Offset offsets[kBlocksPerGroup] = {
        block::Offset::A, block::Offset::B, versionB ? block::Offset::CPrime : block::Offset::C,
        block::Offset::D};
    for (std::size_t i = 0; i < kBlocksPerGroup; ++i)
        addBits(block::encode(group[i], offsets[i]), block::kBlockBits, out);
}

void MpxModulator::addBits(std::uint32_t bits, int count, std::vector<float>& out) {
    for (int i = count - 1; i >= 0; --i) {
        // IEC 62106 differential coding: the output bit is the previous one XOR the input.
        lastBit_ = lastBit_ != (((bits >> i) & 1U) != 0);
        const std::uint64_t at = bits_ * bitStep_;
        std::uint64_t start = at / kBitDenominator;
        const std::uint64_t rest = at % kBitDenominator;
        std::uint64_t q = exactPhases_ ? rest * phases_ / kBitDenominator
                                       : (rest * phases_ + kBitDenominator / 2) / kBitDenominator;
        if (q == phases_) {
            ++start;
            q = 0;
        }
        const std::size_t offset = start - emitted_;
        if (offset + symbolLength_ > sum_.size())
            sum_.resize(offset + symbolLength_, 0.0F);
        const float* symbol = &symbols_[q * symbolLength_];
        float* target = &sum_[offset];
        const float sign = lastBit_ ? 1.0F : -1.0F;
        for (std::size_t j = 0; j < symbolLength_; ++j)
            target[j] += sign * symbol[j];
        ++bits_;
    }
    // No later symbol reaches back before the start of the next bit.
    emitUpTo(bits_ * bitStep_ / kBitDenominator, out);
}

void MpxModulator::emitUpTo(std::uint64_t end, std::vector<float>& out) {
    const auto count = static_cast<std::size_t>(end - emitted_);
    const std::size_t first = out.size();
    out.resize(first + count);
    float* target = out.data() + first;
    const std::size_t period = carrier_.size();
    std::size_t phase = static_cast<std::size_t>(emitted_ % period);
    std::size_t done = 0;
    while (done < count) {
        const std::size_t run = std::min(count - done, period - phase);
        const float* sum = &sum_[done];
        const float* carrier = &carrier_[phase];
        float* to = target + done;
        if (hasPilot_) {
            const float* pilot = &pilot_[phase];
            for (std::size_t i = 0; i < run; ++i)
                to[i] = sum[i] * carrier[i] + pilot[i];
        } else {
            for (std::size_t i = 0; i < run; ++i)
                to[i] = sum[i] * carrier[i];
        }
        done += run;
        phase = 0;
    }
    std::copy(sum_.begin() + static_cast<std::ptrdiff_t>(count), sum_.end(), sum_.begin());
    std::fill(sum_.end() - static_cast<std::ptrdiff_t>(count), sum_.end(), 0.0F);
    emitted_ = end;
}

void appendFrames(std::string& out, const std::vector<float>& samples, SampleFormat format,
                  unsigned channels) {
    const std::size_t width = bytesPerSample(format);
    const std::size_t first = out.size();
    out.resize(first + samples.size() * width * channels);
    auto* to = reinterpret_cast<unsigned char*>(out.data() + first);
    if (format == SampleFormat::S16) {
        for (const float sample : samples) {
            const float clipped = std::clamp(sample, -1.0F, 1.0F) * 32767.0F;
            const auto value = static_cast<std::uint16_t>(
                static_cast<std::int16_t>(clipped + (clipped >= 0 ? 0.5F : -0.5F)));
            for (unsigned c = 0; c < channels; ++c) {
                *to++ = static_cast<unsigned char>(value & 0xFF);
                *to++ = static_cast<unsigned char>(value >> 8);
            }
        }
    } else {
        for (const float sample : samples) {
            const auto value = std::bit_cast<std::uint32_t>(sample);
            for (unsigned c = 0; c < channels; ++c) {
                for (int b = 0; b < 4; ++b)
                    *to++ = static_cast<unsigned char>(value >> (8 * b));
            }
        }
    }
}

}  // namespace kem::emulator
