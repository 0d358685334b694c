#include "mpx_demodulator.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <numeric>
#include <stdexcept>
#include <string>

namespace kem::receiver {
namespace {

using std::numbers::pi;

constexpr double kSubcarrierHz = 57'000.0;
constexpr double kBitRate = kSubcarrierHz / 48;  // 1187.5 bit/s
// The first stage brings the rate down to about this; its moving sums put their zeros on the
// multiples of it, where the mixer's 114 kHz product and the audio's bands then fall.
constexpr double kFirstStageHz = 24'000.0;
// The RDS spectrum ends 2.4 kHz either side of the subcarrier.
constexpr double kCutoffHz = 2'800.0;
constexpr int kSecondStageTaps = 49;
// The carrier's frequency and phase are measured on this much of the signal first, so that
// the loop starts locked and the first bit on air is read too.
constexpr double kHeadSeconds = 0.1;
// The Costas loop's noise bandwidth and damping: wide enough to follow a carrier 10 Hz off plus
// a sample clock 200 ppm off, narrow against the 2.4 kHz of the data.
constexpr double kLoopHz = 20.0;
// The farthest from 57 kHz the loop follows a carrier: 10 Hz off at the transmitter and a
// sample clock 200 ppm off at the receiver add up to about 21 Hz.
constexpr double kMaxOffsetHz = 40.0;
constexpr double kDamping = 0.707;
// The symbol clock: candidate starts tried in a bit, and the early-late loop's gains.
constexpr int kClockSteps = 16;
constexpr double kClockGain = 0.02;
constexpr double kClockRateGain = kClockGain * kClockGain / 4;
constexpr double kMaxClockError = 0.002;
// A decision weaker than this share of the usual one is silence, not a symbol.
constexpr double kWeak = 0.25;
// The mixer's table is used when the carrier repeats within this many samples.
constexpr std::uint32_t kMaxMixerTable = 8192;
constexpr std::size_t kKeepSoft = 4096;

std::vector<float> firstStageWeights(std::size_t decimation) {
    // Three moving sums over `decimation` samples, one after another.
    std::vector<double> w(1, 1.0);
    for (int stage = 0; stage < 3; ++stage) {
        std::vector<double> next(w.size() + decimation - 1, 0.0);
        for (std::size_t i = 0; i < w.size(); ++i)
            for (std::size_t j = 0; j < decimation; ++j)
                next[i + j] += w[i];
        w = std::move(next);
    }
    const double sum = std::accumulate(w.begin(), w.end(), 0.0);
    std::vector<float> out(w.size());
    for (std::size_t i = 0; i < w.size(); ++i)
        out[i] = static_cast<float>(w[i] / sum);
    return out;
}

std::vector<float> lowPass(double rate) {
    std::vector<double> w(kSecondStageTaps);
    const double fc = kCutoffHz / rate;
    const int middle = kSecondStageTaps / 2;
    for (int n = 0; n < kSecondStageTaps; ++n) {
        const int k = n - middle;
        const double sinc = k == 0 ? 2 * fc : std::sin(2 * pi * fc * k) / (pi * k);
        const double hamming = 0.54 - 0.46 * std::cos(2 * pi * n / (kSecondStageTaps - 1));
        w[static_cast<std::size_t>(n)] = sinc * hamming;
    }
    const double sum = std::accumulate(w.begin(), w.end(), 0.0);
    std::vector<float> out(w.size());
    for (std::size_t i = 0; i < w.size(); ++i)
        out[i] = static_cast<float>(w[i] / sum);
    return out;
}

// The weighted sum of a ring whose oldest entry is at `at`.
std::complex<float> weighted(const std::vector<std::complex<float>>& ring, std::size_t at,
                             const std::vector<float>& weights) {
    float re = 0;
    float im = 0;
    const std::size_t n = ring.size();
    const std::size_t first = n - at;
    for (std::size_t i = 0; i < first; ++i) {
        re += weights[i] * ring[at + i].real();
        im += weights[i] * ring[at + i].imag();
    }
    for (std::size_t i = first; i < n; ++i) {
        re += weights[i] * ring[i - first].real();
        im += weights[i] * ring[i - first].imag();
    }
    return {re, im};
}

}  // namespace

MpxDemodulator::MpxDemodulator(std::uint32_t rate)
    : rate_(rate),
      mixerStep_(std::polar(1.0, -2 * pi * kSubcarrierHz / rate)),
      decimation_(
          std::max<std::size_t>(1, static_cast<std::size_t>(std::lround(rate / kFirstStageHz)))),
      slowRate_(static_cast<double>(rate) / static_cast<double>(decimation_) / 2),
      samplesPerBit_(slowRate_ / kBitRate) {
    if (rate < kMinRate || rate > kMaxRate)
        throw std::invalid_argument("the signal has " + std::to_string(rate) +
                                    " samples a second; the receiver takes " +
                                    std::to_string(kMinRate) + " to " + std::to_string(kMaxRate));
    stage1Weights_ = firstStageWeights(decimation_);
    stage1History_.assign(stage1Weights_.size(), {});
    stage2Weights_ = lowPass(static_cast<double>(rate) / static_cast<double>(decimation_));
    stage2History_.assign(stage2Weights_.size(), {});
    const std::uint32_t period = rate / std::gcd(rate, static_cast<std::uint32_t>(kSubcarrierHz));
    if (period <= kMaxMixerTable) {
        mixerTable_.resize(period);
        for (std::uint32_t n = 0; n < period; ++n)
            mixerTable_[n] = std::polar(
                1.0F,
                static_cast<float>(
                    -2 * pi * static_cast<double>((std::uint64_t{n} * 57'000U) % rate) / rate));
    }
    const double theta = kLoopHz / slowRate_ / (kDamping + 1 / (4 * kDamping));
    const double d = 1 + 2 * kDamping * theta + theta * theta;
    loopAlpha_ = 4 * kDamping * theta / d;
    loopBeta_ = 4 * theta * theta / d;
}

double MpxDemodulator::maxStep() const {
    return 2 * pi * kMaxOffsetHz / slowRate_;
}

void MpxDemodulator::reacquire() {
    locked_ = false;
    head_.clear();
    softBase_ += static_cast<double>(soft_.size());
    soft_.clear();
    prefix_.clear();
    nextDecision_ = -1;
    clockRate_ = 0;
    afterSilence_ = true;
}

double MpxDemodulator::carrierOffsetHz() const {
    return carrierStep_ * slowRate_ / (2 * pi);
}

void MpxDemodulator::feed(const float* samples, std::size_t count, std::vector<DataBit>& bits) {
    const std::size_t ring = stage1History_.size();
    for (std::size_t i = 0; i < count; ++i) {
        std::complex<float> z;
        if (!mixerTable_.empty()) {
            z = samples[i] * mixerTable_[mixerAt_];
            if (++mixerAt_ == mixerTable_.size())
                mixerAt_ = 0;
        } else {
            z = samples[i] * std::complex<float>(mixer_);
            mixer_ *= mixerStep_;
            if (++mixerCount_ == 4096) {
                mixer_ /= std::abs(mixer_);
                mixerCount_ = 0;
            }
        }
        stage1History_[stage1At_] = z;
        if (++stage1At_ == ring)
            stage1At_ = 0;
        if (++stage1Phase_ == decimation_) {
            stage1Phase_ = 0;
            filtered(weighted(stage1History_, stage1At_, stage1Weights_), bits);
        }
    }
}

void MpxDemodulator::filtered(std::complex<float> z, std::vector<DataBit>& bits) {
    stage2History_[stage2At_] = z;
    if (++stage2At_ == stage2History_.size())
        stage2At_ = 0;
    stage2Odd_ = !stage2Odd_;
    if (stage2Odd_)
        return;
    const std::complex<float> slow = weighted(stage2History_, stage2At_, stage2Weights_);
    if (locked_) {
        track(slow, bits);
        return;
    }
    head_.push_back(slow);
    if (static_cast<double>(head_.size()) >= kHeadSeconds * slowRate_)
        acquire(bits);
}

void MpxDemodulator::acquire(std::vector<DataBit>& bits) {
    // Squared, two-phase keying leaves a tone at twice the carrier's offset and phase whatever
    // the data: its step from sample to sample gives the frequency, its sum the phase.
    // Measured over half a bit rather than one sample: the turn is larger against the noise.
    const auto lag = static_cast<std::size_t>(std::max(1.0, std::round(samplesPerBit_ / 2)));
    std::complex<double> turn;
    for (std::size_t n = lag; n < head_.size(); ++n) {
        const std::complex<double> a(head_[n] * head_[n]);
        const std::complex<double> b(head_[n - lag] * head_[n - lag]);
        turn += a * std::conj(b);
    }
    carrierStep_ = std::arg(turn) / 2 / static_cast<double>(lag);
    // Further off than a carrier can be, the measure was noise: the loop starts on 57 kHz.
    if (std::abs(carrierStep_) > maxStep())
        carrierStep_ = 0;
    std::complex<double> sum;
    double power = 0;
    for (std::size_t n = 0; n < head_.size(); ++n) {
        const std::complex<double> z(head_[n]);
        sum += z * z * std::polar(1.0, -2 * carrierStep_ * static_cast<double>(n));
        power += std::norm(z);
    }
    carrierPhase_ = std::arg(sum) / 2;
    power_ = power / static_cast<double>(head_.size());
    locked_ = true;
    const std::vector<std::complex<float>> head = std::move(head_);
    head_.clear();
    for (const std::complex<float> z : head)
        track(z, bits);
}

void MpxDemodulator::track(std::complex<float> z, std::vector<DataBit>& bits) {
    const std::complex<double> y = std::complex<double>(z) * std::polar(1.0, -carrierPhase_);
    power_ += 0.001 * (std::norm(y) - power_);
    const double error = power_ > 0 ? y.real() * y.imag() / power_ : 0.0;
    carrierPhase_ += carrierStep_ + loopAlpha_ * error;
    carrierStep_ = std::clamp(carrierStep_ + loopBeta_ * error, -maxStep(), maxStep());
    carrierPhase_ = std::remainder(carrierPhase_, 2 * pi);

    if (prefix_.empty())
        prefix_.push_back(0.0);
    soft_.push_back(static_cast<float>(y.real()));
    prefix_.push_back(prefix_.back() + y.real());
    decide(bits);
}

double MpxDemodulator::integral(double from, double to) const {
    const auto at = [&](double t) {
        const double u = std::clamp(t - softBase_, 0.0, static_cast<double>(soft_.size()) - 1e-9);
        const auto i = static_cast<std::size_t>(u);
        return prefix_[i] + (u - static_cast<double>(i)) * soft_[i];
    };
    return at(to) - at(from);
}

double MpxDemodulator::matched(double end) const {
    // A biphase symbol: one sign over the first half of the bit, the other over the second.
    const double start = end - samplesPerBit_;
    const double middle = end - samplesPerBit_ / 2;
    return integral(start, middle) - integral(middle, end);
}

void MpxDemodulator::decide(std::vector<DataBit>& bits) {
    const double spread = samplesPerBit_ / 4;
    const double available = softBase_ + static_cast<double>(soft_.size());
    if (nextDecision_ < 0) {
        // The clock: of kClockSteps starts within a bit, the one with the clearest decisions
        // over the samples so far.
        const auto bitsSeen = static_cast<int>((available - 2 * samplesPerBit_) / samplesPerBit_);
        if (bitsSeen < 64)
            return;
        double best = -1;
        for (int step = 0; step < kClockSteps; ++step) {
            const double start = softBase_ + samplesPerBit_ * (1.0 + double(step) / kClockSteps);
            double clarity = 0;
            for (int k = 0; k < bitsSeen; ++k)
                clarity += std::abs(matched(start + k * samplesPerBit_));
            if (clarity > best) {
                best = clarity;
                nextDecision_ = start;
            }
        }
        strength_ = best / bitsSeen;
    }
    while (nextDecision_ + spread + 2 < available) {
        const double m = matched(nextDecision_);
        const double early = std::abs(matched(nextDecision_ - spread));
        const double late = std::abs(matched(nextDecision_ + spread));
        const bool weak = std::abs(m) < kWeak * strength_;
        strength_ += 0.01 * (std::abs(m) - strength_);
        const bool symbol = m > 0;
        // IEC 62106 differential coding: the data bit is this symbol XOR the one before.
        bits.push_back({symbol != lastSymbol_, afterSilence_});
        lastSymbol_ = symbol;
        afterSilence_ = weak;

        const double error = strength_ > 0 ? (late - early) / strength_ : 0.0;
        clockRate_ =
            std::clamp(clockRate_ + kClockRateGain * error, -kMaxClockError, kMaxClockError);
        nextDecision_ += samplesPerBit_ * (1 + clockRate_ + kClockGain * error);
    }
    // What no later decision reads any more goes.
    const double keepFrom = nextDecision_ - 2 * samplesPerBit_;
    if (soft_.size() > 2 * kKeepSoft && keepFrom - softBase_ > static_cast<double>(kKeepSoft)) {
        const auto drop = static_cast<std::size_t>(keepFrom - softBase_);
        const double base = prefix_[drop];
        soft_.erase(soft_.begin(), soft_.begin() + static_cast<std::ptrdiff_t>(drop));
        prefix_.erase(prefix_.begin(), prefix_.begin() + static_cast<std::ptrdiff_t>(drop));
        for (double& p : prefix_)
            p -= base;
        softBase_ += static_cast<double>(drop);
    }
}

}  // namespace kem::receiver
