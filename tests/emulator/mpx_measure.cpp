/*
 * Turns recorded signal bytes into samples and measures them, so that a test can check levels,
 * phase, spectrum and RDS groups against numbers. The WAV parser hands its data to the raw-frame
 * parser, and the measurements then work on one channel's samples and their rate. They share no
 * state and need no order of calls. The group reading is left to the receiver; the subcarrier,
 * tone and spectrum measurements do their own arithmetic here.
 */
#include "mpx_measure.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <complex>
#include <numbers>
#include <stdexcept>

#include "receiver.h"
#include "sample_source.h"

namespace kem::test {
namespace {

using std::numbers::pi;

constexpr double kSubcarrierHz = 57000.0;
constexpr double kBitRate = kSubcarrierHz / 48;  // IEC 62106: 1187.5 bit/s

// Sums over half a bit: the matched filter of a biphase symbol's halves, which also takes the
// mixer's 114 kHz product away.
struct HalfBitSums {
    std::vector<double> prefix;  // prefix[n]: sum of the first n samples
    // Takes positions in samples, not negative, and rounds each to the nearest sample.
    // Neighbouring spans that share an end round it alike, so no sample is lost or counted twice:
    // at 192000 a half bit is 80.84 samples, and the spans run 0-81, 81-162, 162-243, 243-323. An
    // end past the signal is held at its last sum.
    [[nodiscard]] double between(double from, double to) const {
        const auto a = static_cast<std::size_t>(std::lround(from));
        const auto b = static_cast<std::size_t>(std::lround(to));
        return prefix[std::min(b, prefix.size() - 1)] - prefix[std::min(a, prefix.size() - 1)];
    }
};

HalfBitSums sumsOf(const std::vector<double>& y) {
    HalfBitSums sums;
    // One entry more than the samples, so that even an empty signal has a last sum for between()
    // to fall back on.
    sums.prefix.resize(y.size() + 1);
    for (std::size_t n = 0; n < y.size(); ++n)
        sums.prefix[n + 1] = sums.prefix[n] + y[n];
    return sums;
}

// The factor 2 keeps the amplitude: 2a sin(wt + p) times sin(wt) is a cos(p) less a product at
// twice the carrier, and times cos(wt) it is a sin(p) plus one.
std::vector<double> mixed(const std::vector<float>& x, std::uint32_t rate, double phaseRadians,
                          bool cosine) {
    std::vector<double> y(x.size());
    const double step = 2 * pi * kSubcarrierHz / rate;
    for (std::size_t n = 0; n < x.size(); ++n) {
        const double angle = step * static_cast<double>(n) + phaseRadians;
        y[n] = 2.0 * x[n] * (cosine ? std::cos(angle) : std::sin(angle));
    }
    return y;
}

}  // namespace

MpxSignal parseWav(const std::string& bytes) {
    const receiver::WavFormat format = receiver::parseWavHeader(bytes);
    // substr would quietly return fewer bytes than the header promises, and a cut file would pass
    // as a shorter signal.
    if (format.dataAt + format.dataBytes > bytes.size())
        throw std::runtime_error("WAV data size beyond the end of the file");
    return parseRawFrames(bytes.substr(format.dataAt, format.dataBytes), format.rate,
                          format.channels, format.float32);
}

MpxSignal parseRawFrames(const std::string& bytes, std::uint32_t rate, unsigned channels,
                         bool float32) {
    MpxSignal signal{rate, channels, receiver::framesChannel(bytes, channels, float32, 0), {}};
    if (channels > 1)
        signal.right = receiver::framesChannel(bytes, channels, float32, 1);
    return signal;
}

// Correlates the signal with a complex exponential at `hz`. It must hold at least one whole cycle,
// as the sum is divided by the length. The phase is not wrapped and lies between -90 and 270
// degrees, so compare phases modulo a turn.
Tone measureTone(const std::vector<float>& x, std::uint32_t rate, double hz) {
    // Over whole cycles of the tone, as near to the whole signal as they come.
    const double samplesPerCycle = rate / hz;
    const auto cycles = static_cast<std::size_t>(static_cast<double>(x.size()) / samplesPerCycle);
    const auto length = static_cast<std::size_t>(std::lround(cycles * samplesPerCycle));
    std::complex<double> sum;
    const double step = 2 * pi * hz / rate;
    for (std::size_t n = 0; n < length && n < x.size(); ++n)
        sum += static_cast<double>(x[n]) * std::polar(1.0, -step * static_cast<double>(n));
    // Half of a real tone's amplitude sits at the positive frequency, hence 2 and not 1.
    sum *= 2.0 / static_cast<double>(length);
    // a sin(w t + p) = a cos(w t + p - 90 degrees).
    return {std::abs(sum), std::arg(sum) * 180 / pi + 90};
}

double recoverSubcarrierPhase(const std::vector<float>& x, std::uint32_t rate) {
    // The two arms of the mixer, each summed over half bits; the energy in the arm of phase p
    // is greatest where p is the carrier's.
    const HalfBitSums inPhase = sumsOf(mixed(x, rate, 0, false));
    const HalfBitSums quadrature = sumsOf(mixed(x, rate, 0, true));
    const double half = rate / kBitRate / 2;
    double ii = 0;
    double qq = 0;
    double iq = 0;
    // The spans start at sample 0, not at a bit's edge: a data change inside one shrinks both arms
    // alike and leaves the angle. An incomplete last span is left out.
    for (double at = 0; at + half < static_cast<double>(x.size()); at += half) {
        const double i = inPhase.between(at, at + half);
        const double q = quadrature.between(at, at + half);
        ii += i * i;
        qq += q * q;
        iq += i * q;
    }
    // The products cancel the data's sign but double the angle, hence the half and a result known
    // only modulo 180 degrees. At 30 degrees ii, qq and iq go as 0.75, 0.25 and 0.433:
    // atan2(0.866, 0.5) is 60, halved 30.
    return 0.5 * std::atan2(2 * iq, ii - qq) * 180 / pi;
}

Demodulated demodulate(const std::vector<float>& x, std::uint32_t rate) {
    receiver::Receiver radio(rate);
    radio.feed(x.data(), x.size());
    Demodulated result;
    for (const receiver::ReceivedGroup& group : radio.takeGroups()) {
        // Dropping a group moves the later ones up, so an index here is the group's place in the
        // signal only if none was dropped.
        if (group.whole())
            result.groups.push_back(group.blocks);
    }
    result.blocks = radio.counts().blocks;
    result.blocksLost = radio.counts().bad;
    return result;
}

namespace {

// In place; `frame.size()` a power of two. The inverse is not scaled.
void fourier(std::vector<std::complex<double>>& frame, bool inverse) {
    const std::size_t size = frame.size();
    // Puts the frame in bit-reversed order, which the passes below need; j is i with its bits
    // reversed (size 8: 1, 2, 3 give 4, 2, 6). Swapping only when i < j keeps a pair from being
    // swapped back.
    for (std::size_t i = 1, j = 0; i < size; ++i) {
        std::size_t bit = size >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j |= bit;
        if (i < j)
            std::swap(frame[i], frame[j]);
    }
    for (std::size_t length = 2; length <= size; length *= 2) {
        const std::complex<double> turn =
            std::polar(1.0, (inverse ? 2 : -2) * pi / static_cast<double>(length));
        for (std::size_t i = 0; i < size; i += length) {
            std::complex<double> w = 1.0;
            for (std::size_t j = 0; j < length / 2; ++j) {
                const std::complex<double> a = frame[i + j];
                const std::complex<double> b = frame[i + j + length / 2] * w;
                frame[i + j] = a + b;
                frame[i + j + length / 2] = a - b;
                w *= turn;
            }
        }
    }
}

}  // namespace

// Sums the power of successive frames, unscaled; entry k stands for k * rate / size Hz. `size`
// must be a power of two. Samples after the last whole frame are ignored, and a signal shorter
// than one frame gives zeros.
std::vector<double> powerSpectrum(const std::vector<float>& x, std::size_t size) {
    std::vector<double> power(size / 2 + 1, 0.0);
    std::vector<std::complex<double>> frame(size);
    for (std::size_t start = 0; start + size <= x.size(); start += size) {
        for (std::size_t n = 0; n < size; ++n) {
            const double window = 0.5 - 0.5 * std::cos(2 * pi * static_cast<double>(n) / size);
            frame[n] = window * x[start + n];
        }
        fourier(frame, false);
        for (std::size_t k = 0; k < power.size(); ++k)
            power[k] += std::norm(frame[k]);
    }
    return power;
}

// The shift is rounded to whole bins of the zero-padded frame: 192000 samples at 192000 pad to
// 262144, so 10 Hz becomes 14 bins, or 10.25 Hz.
std::vector<float> shiftedInFrequency(const std::vector<float>& x, std::uint32_t rate, double hz) {
    std::size_t size = 1;
    while (size < x.size())
        size *= 2;
    std::vector<std::complex<double>> frame(size);
    for (std::size_t n = 0; n < x.size(); ++n)
        frame[n] = x[n];
    fourier(frame, false);
    // Every positive frequency moves by the same step; the negative ones mirror them, so that
    // the signal stays real.
    const auto bins =
        static_cast<std::ptrdiff_t>(std::lround(hz * static_cast<double>(size) / rate));
    const auto half = static_cast<std::ptrdiff_t>(size / 2);
    std::vector<std::complex<double>> moved(size);
    for (std::ptrdiff_t k = 1; k < half; ++k) {
        const std::ptrdiff_t to = k + bins;
        // What would leave the band is dropped, as it would otherwise land on the mirrored half.
        if (to <= 0 || to >= half)
            continue;
        moved[static_cast<std::size_t>(to)] = frame[static_cast<std::size_t>(k)];
        moved[size - static_cast<std::size_t>(to)] = std::conj(frame[static_cast<std::size_t>(k)]);
    }
    fourier(moved, true);
    std::vector<float> out(x.size());
    for (std::size_t n = 0; n < x.size(); ++n)
        out[n] = static_cast<float>(moved[n].real() / static_cast<double>(size));
    return out;
}

}  // namespace kem::test
