// The whole receiver: MPX samples in, groups and the station view out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "block_sync.h"
#include "mpx_demodulator.h"
#include "station_view.h"

namespace kem::receiver {

class Receiver {
public:
    // Throws std::invalid_argument when `rate` is out of [kMinRate, kMaxRate].
    // Bursts of up to `maxBurst` bit errors are corrected in blocks of known place (block_sync.h).
    explicit Receiver(std::uint32_t rate, int maxBurst = kCorrectedBurstBits)
        : demodulator_(rate), sync_(maxBurst) {}

    void feed(const float* samples, std::size_t count);

    // The groups received since the last call, whole or not, in order.
    [[nodiscard]] std::vector<ReceivedGroup> takeGroups();

    [[nodiscard]] const StationView& view() const { return decoder_.view(); }
    [[nodiscard]] const BlockCounts& counts() const { return sync_.counts(); }
    [[nodiscard]] bool synchronised() const { return sync_.synchronised(); }
    [[nodiscard]] double carrierOffsetHz() const { return demodulator_.carrierOffsetHz(); }

private:
    MpxDemodulator demodulator_;
    BlockSync sync_;
    StationDecoder decoder_;
    std::vector<DataBit> bits_;
    std::uint64_t bitsUnsynchronised_ = 0;
    std::vector<ReceivedGroup> groups_;
};

}  // namespace kem::receiver
