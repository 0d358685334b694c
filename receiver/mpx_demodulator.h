// From MPX samples to RDS data bits, as a receiver does it: the 57 kHz subcarrier mixed down and
// filtered, its carrier found and followed by a Costas loop (no pilot needed, either polarity),
// the biphase symbols' clock found and followed, and the differential coding undone. Streaming:
// samples go in a piece at a time, bits come out as soon as they are decided.
#pragma once

#include <complex>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace kem::receiver {

inline constexpr std::uint32_t kMinRate = 128'000;
inline constexpr std::uint32_t kMaxRate = 1'536'000;

// A data bit; `unsure` marks the first one after the signal began or came back, whose symbol
// before it was silence, so that its value is a guess the block checkword may correct.
struct DataBit {
    bool value = false;
    bool unsure = false;
};

class MpxDemodulator {
public:
    // Throws std::invalid_argument when `rate` is out of [kMinRate, kMaxRate].
    explicit MpxDemodulator(std::uint32_t rate);

    // Takes `count` samples (full scale +-1.0) and appends the bits they complete.
    void feed(const float* samples, std::size_t count, std::vector<DataBit>& bits);

    // The carrier's offset from 57 kHz the loop follows, in Hz.
    [[nodiscard]] double carrierOffsetHz() const;

    // Finds the carrier and the symbol clock again from the next samples on, as at the start:
    // for a loop that followed noise or a false lock.
    void reacquire();

private:
    void filtered(std::complex<float> z, std::vector<DataBit>& bits);
    void acquire(std::vector<DataBit>& bits);
    void track(std::complex<float> z, std::vector<DataBit>& bits);
    void decide(std::vector<DataBit>& bits);
    [[nodiscard]] double integral(double from, double to) const;
    [[nodiscard]] double matched(double end) const;
    [[nodiscard]] double maxStep() const;

    std::uint32_t rate_;
    // The mixer: a phasor turned by 57 kHz a sample, set right again now and then.
    std::complex<double> mixer_{1.0, 0.0};
    std::complex<double> mixerStep_;
    std::uint32_t mixerCount_ = 0;
    // Or one period of it, when the carrier repeats after few samples (192 kHz: 64).
    std::vector<std::complex<float>> mixerTable_;
    std::size_t mixerAt_ = 0;
    // First stage: a three-fold moving sum over `decimation_` samples, taken every
    // `decimation_` samples.
    std::size_t decimation_;
    std::vector<float> stage1Weights_;
    std::vector<std::complex<float>> stage1History_;  // ring of the last weights' length
    std::size_t stage1At_ = 0;
    std::size_t stage1Phase_ = 0;
    // Second stage: a low-pass FIR at the first stage's rate, every second output kept.
    std::vector<float> stage2Weights_;
    std::vector<std::complex<float>> stage2History_;
    std::size_t stage2At_ = 0;
    bool stage2Odd_ = false;
    double slowRate_;  // samples a second after both stages

    // The Costas loop.
    bool locked_ = false;
    std::vector<std::complex<float>> head_;  // the first samples, to find the carrier on
    double carrierPhase_ = 0;
    double carrierStep_ = 0;  // radians a slow sample
    double loopAlpha_;
    double loopBeta_;
    double power_ = 0;  // of the baseband, averaged

    // The symbol clock over the in-phase arm; `soft_` holds it from sample `softBase_` on.
    std::vector<float> soft_;
    std::vector<double> prefix_;  // prefix_[n]: sum of soft_[0..n)
    double softBase_ = 0;
    double samplesPerBit_;
    double nextDecision_ = -1;  // in slow samples from the start; < 0 before the clock is found
    double clockRate_ = 0;      // the bit's length's relative error the loop follows
    double strength_ = 0;       // a decision's magnitude, averaged
    bool lastSymbol_ = false;
    bool afterSilence_ = true;
};

}  // namespace kem::receiver
