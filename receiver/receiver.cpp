#include "receiver.h"

#include <utility>

namespace kem::receiver {
namespace {

// Two seconds of bits.
constexpr std::uint64_t kReacquireBits = 2375;

}  // namespace

void Receiver::feed(const float* samples, std::size_t count) {
    bits_.clear();
    demodulator_.feed(samples, count, bits_);
    const std::size_t before = groups_.size();
    for (const DataBit bit : bits_) {
        sync_.push(bit, groups_);
        bitsUnsynchronised_ = sync_.synchronised() ? 0 : bitsUnsynchronised_ + 1;
    }
    // No block in order for this long: the loop may follow a false lock; start again.
    if (bitsUnsynchronised_ > kReacquireBits) {
        demodulator_.reacquire();
        bitsUnsynchronised_ = 0;
    }
    for (std::size_t i = before; i < groups_.size(); ++i)
        decoder_.take(groups_[i]);
}

std::vector<ReceivedGroup> Receiver::takeGroups() {
    return std::exchange(groups_, {});
}

}  // namespace kem::receiver
