#include "mpx_receiver.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <complex>
#include <cstring>
#include <numbers>
#include <stdexcept>

#include "rds_block.h"

namespace kem::test {
namespace {

namespace block = protocol::block;
using std::numbers::pi;

constexpr double kPilotHz = 19000.0;
constexpr double kSubcarrierHz = 57000.0;
constexpr double kBitRate = kSubcarrierHz / 48;  // IEC 62106: 1187.5 bit/s
// Candidate bit timings tried, a bit's length apart divided this finely.
constexpr int kTimingSteps = 64;
constexpr std::size_t kTimingBits = 2000;
// A decision weaker than this share of the median one is no symbol but silence.
constexpr double kSilence = 0.2;

std::uint32_t readLe(const std::string& bytes, std::size_t at, int size) {
    if (at + static_cast<std::size_t>(size) > bytes.size())
        throw std::runtime_error("WAV file cut short");
    std::uint32_t value = 0;
    for (int i = 0; i < size; ++i)
        value |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
    return value;
}

float sampleAt(const std::string& bytes, std::size_t at, bool float32) {
    if (float32)
        return std::bit_cast<float>(readLe(bytes, at, 4));
    return static_cast<float>(static_cast<std::int16_t>(readLe(bytes, at, 2))) / 32767.0F;
}

// Sums over half a bit: the matched filter of a biphase symbol's halves, which also takes the
// mixer's 114 kHz product away.
struct HalfBitSums {
    std::vector<double> prefix;  // prefix[n]: sum of the first n samples
    [[nodiscard]] double between(double from, double to) const {
        const auto a = static_cast<std::size_t>(std::lround(from));
        const auto b = static_cast<std::size_t>(std::lround(to));
        return prefix[std::min(b, prefix.size() - 1)] - prefix[std::min(a, prefix.size() - 1)];
    }
};

HalfBitSums sumsOf(const std::vector<double>& y) {
    HalfBitSums sums;
    sums.prefix.resize(y.size() + 1);
    for (std::size_t n = 0; n < y.size(); ++n)
        sums.prefix[n + 1] = sums.prefix[n] + y[n];
    return sums;
}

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
    if (bytes.size() < 12 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 4, "WAVE") != 0)
        throw std::runtime_error("no RIFF WAVE header");
    std::size_t at = 12;
    std::uint32_t format = 0;
    std::uint32_t channels = 0;
    std::uint32_t rate = 0;
    std::uint32_t bitsPerSample = 0;
    while (at + 8 <= bytes.size()) {
        const std::string id = bytes.substr(at, 4);
        const std::uint32_t size = readLe(bytes, at + 4, 4);
        const std::size_t body = at + 8;
        if (id == "fmt ") {
            format = readLe(bytes, body, 2);
            channels = readLe(bytes, body + 2, 2);
            rate = readLe(bytes, body + 4, 4);
            bitsPerSample = readLe(bytes, body + 14, 2);
        } else if (id == "data") {
            const bool float32 = format == 3 && bitsPerSample == 32;
            if (!(float32 || (format == 1 && bitsPerSample == 16)) || channels == 0)
                throw std::runtime_error("WAV samples neither 16-bit PCM nor 32-bit float");
            if (body + size > bytes.size())
                throw std::runtime_error("WAV data size beyond the end of the file");
            return parseRawFrames(bytes.substr(body, size), rate, channels, float32);
        }
        at = body + size + (size & 1U);
    }
    throw std::runtime_error("WAV file without data");
}

MpxSignal parseRawFrames(const std::string& bytes, std::uint32_t rate, unsigned channels,
                         bool float32) {
    const std::size_t width = float32 ? 4 : 2;
    const std::size_t frame = width * channels;
    if (channels == 0 || bytes.size() % frame != 0)
        throw std::runtime_error("not a whole number of frames");
    MpxSignal signal{rate, channels, {}, {}};
    const std::size_t frames = bytes.size() / frame;
    signal.left.resize(frames);
    if (channels > 1)
        signal.right.resize(frames);
    for (std::size_t i = 0; i < frames; ++i) {
        signal.left[i] = sampleAt(bytes, i * frame, float32);
        if (channels > 1)
            signal.right[i] = sampleAt(bytes, i * frame + width, float32);
    }
    return signal;
}

Tone measureTone(const std::vector<float>& x, std::uint32_t rate, double hz) {
    // Over whole cycles of the tone, as near to the whole signal as they come.
    const double samplesPerCycle = rate / hz;
    const auto cycles = static_cast<std::size_t>(static_cast<double>(x.size()) / samplesPerCycle);
    const auto length = static_cast<std::size_t>(std::lround(cycles * samplesPerCycle));
    std::complex<double> sum;
    const double step = 2 * pi * hz / rate;
    for (std::size_t n = 0; n < length && n < x.size(); ++n)
        sum += static_cast<double>(x[n]) * std::polar(1.0, -step * static_cast<double>(n));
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
    for (double at = 0; at + half < static_cast<double>(x.size()); at += half) {
        const double i = inPhase.between(at, at + half);
        const double q = quadrature.between(at, at + half);
        ii += i * i;
        qq += q * q;
        iq += i * q;
    }
    return 0.5 * std::atan2(2 * iq, ii - qq) * 180 / pi;
}

namespace {

Demodulated demodulateAt(const std::vector<float>& x, std::uint32_t rate, double phase) {
    const HalfBitSums sums = sumsOf(mixed(x, rate, phase * pi / 180, false));
    const double bitLength = rate / kBitRate;
    const auto bitCount = static_cast<std::size_t>(static_cast<double>(x.size()) / bitLength) - 1;

    // The symbol clock: the start that gives the clearest decisions.
    const auto decision = [&](double start, std::size_t k) {
        const double a = start + static_cast<double>(k) * bitLength;
        return sums.between(a, a + bitLength / 2) - sums.between(a + bitLength / 2, a + bitLength);
    };
    double bestStart = 0;
    double bestClarity = -1;
    for (int step = 0; step < kTimingSteps; ++step) {
        const double start = bitLength * step / kTimingSteps;
        double clarity = 0;
        for (std::size_t k = 0; k < std::min(kTimingBits, bitCount); ++k)
            clarity += std::abs(decision(start, k));
        if (clarity > bestClarity) {
            bestClarity = clarity;
            bestStart = start;
        }
    }

    // IEC 62106 differential decoding: the data bit is this symbol's bit XOR the one before.
    // Before the signal starts there is silence, which counts as a 0 symbol, as the coder
    // starts from 0: so the first bit on air is read too.
    std::vector<double> strength(std::min(kTimingBits, bitCount));
    for (std::size_t k = 0; k < strength.size(); ++k)
        strength[k] = std::abs(decision(bestStart, k));
    std::nth_element(strength.begin(), strength.begin() + strength.size() / 2, strength.end());
    const double silence = strength.empty() ? 0.0 : kSilence * strength[strength.size() / 2];
    std::vector<std::uint8_t> bits(bitCount);
    bool previous = false;
    for (std::size_t k = 0; k < bitCount; ++k) {
        const double d = decision(bestStart, k);
        const bool symbol = d > silence;
        bits[k] = static_cast<std::uint8_t>(symbol != previous);
        previous = symbol;
    }
    const auto word = [&](std::size_t at) {
        std::uint32_t value = 0;
        for (int i = 0; i < block::kBlockBits; ++i)
            value = value << 1 | bits[at + static_cast<std::size_t>(i)];
        return value;
    };
    const auto isBlock = [&](std::size_t at, int place) {
        const std::uint16_t s = block::syndrome(word(at));
        switch (place) {
            case 0:
                return s == block::offsetWord(block::Offset::A);
            case 1:
                return s == block::offsetWord(block::Offset::B);
            case 2:
                return s == block::offsetWord(block::Offset::C) ||
                       s == block::offsetWord(block::Offset::CPrime);
            default:
                return s == block::offsetWord(block::Offset::D);
        }
    };

    Demodulated result;
    constexpr auto kGroup = static_cast<std::size_t>(block::kGroupBits);
    constexpr auto kBlock = static_cast<std::size_t>(block::kBlockBits);
    // Synchronised at the first place where the blocks of kSyncGroups groups follow in order:
    // a place where fewer fit by chance (stretches of zeros shifted by a few bits) is passed.
    constexpr std::size_t kSyncGroups = 2;
    const auto groupsFollow = [&](std::size_t at) {
        for (std::size_t b = 0; b < 4 * kSyncGroups; ++b) {
            if (!isBlock(at + b * kBlock, static_cast<int>(b % 4)))
                return false;
        }
        return true;
    };
    std::size_t first = 0;
    while (first + kSyncGroups * kGroup <= bitCount && !groupsFollow(first))
        ++first;
    for (std::size_t at = first; at + kGroup <= bitCount; at += kGroup) {
        RdsGroup group{};
        bool whole = true;
        for (int place = 0; place < 4; ++place) {
            const std::size_t blockAt = at + static_cast<std::size_t>(place) * kBlock;
            ++result.blocks;
            if (!isBlock(blockAt, place)) {
                ++result.blocksLost;
                whole = false;
            }
            group[static_cast<std::size_t>(place)] =
                static_cast<std::uint16_t>(word(blockAt) >> block::kCheckBits);
        }
        if (whole)
            result.groups.push_back(group);
    }
    return result;
}

}  // namespace

Demodulated demodulate(const std::vector<float>& x, std::uint32_t rate,
                       std::optional<double> carrierPhaseDegrees) {
    if (carrierPhaseDegrees)
        return demodulateAt(x, rate, *carrierPhaseDegrees);
    // A carrier recovered from the signal may be the negative one, which reads every symbol
    // but the first right: the reading with more groups wins.
    const double recovered = recoverSubcarrierPhase(x, rate);
    Demodulated one = demodulateAt(x, rate, recovered);
    Demodulated other = demodulateAt(x, rate, recovered + 180);
    return other.groups.size() > one.groups.size() ? other : one;
}

std::vector<double> powerSpectrum(const std::vector<float>& x, std::size_t size) {
    std::vector<double> power(size / 2 + 1, 0.0);
    std::vector<std::complex<double>> frame(size);
    int levels = 0;
    while ((std::size_t{1} << levels) < size)
        ++levels;
    for (std::size_t start = 0; start + size <= x.size(); start += size) {
        for (std::size_t n = 0; n < size; ++n) {
            const double window = 0.5 - 0.5 * std::cos(2 * pi * static_cast<double>(n) / size);
            // Bit-reversed order for the in-place transform below.
            std::size_t reversed = 0;
            for (int b = 0; b < levels; ++b)
                reversed |= ((n >> b) & 1U) << (levels - 1 - b);
            frame[reversed] = window * x[start + n];
        }
        for (std::size_t length = 2; length <= size; length *= 2) {
            const std::complex<double> turn =
                std::polar(1.0, -2 * pi / static_cast<double>(length));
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
        for (std::size_t k = 0; k < power.size(); ++k)
            power[k] += std::norm(frame[k]);
    }
    return power;
}

}  // namespace kem::test
