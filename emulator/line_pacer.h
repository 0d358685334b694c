// A serial line of a given speed between the sender and the encoder: bytes written at once
// still arrive one after another, 10 bit times apart (8N1: start, 8 data, stop).
#pragma once

#include <algorithm>
#include <cstdint>

namespace kem::emulator {

class LinePacer {
public:
    static constexpr double kBitsPerByte = 10.0;

    explicit LinePacer(std::uint32_t baud) : byteSeconds_(kBitsPerByte / baud) {}

    // When a byte that the sender had handed over at `availableAt` would have fully arrived,
    // following the bytes taken before it.
    [[nodiscard]] double arrivalOf(double availableAt) const {
        return std::max(lineFreeAt_, availableAt) + byteSeconds_;
    }

    // Takes the byte off the line; returns its arrival time.
    double take(double availableAt) {
        lineFreeAt_ = arrivalOf(availableAt);
        return lineFreeAt_;
    }

private:
    double byteSeconds_;
    double lineFreeAt_ = 0.0;
};

}  // namespace kem::emulator
