#include "receiver.h"

#include <utility>

namespace kem::receiver {

void Receiver::feed(const float* samples, std::size_t count) {
    bits_.clear();
    demodulator_.feed(samples, count, bits_);
    const std::size_t before = groups_.size();
    for (const DataBit bit : bits_)
        sync_.push(bit, groups_);
    for (std::size_t i = before; i < groups_.size(); ++i)
        decoder_.take(groups_[i]);
}

std::vector<ReceivedGroup> Receiver::takeGroups() {
    return std::exchange(groups_, {});
}

}  // namespace kem::receiver
