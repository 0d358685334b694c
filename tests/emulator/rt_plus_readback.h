// RT+ as a receiver reads it from a group stream: the 3A announcement of AID 4BD7 and the tags
// of the 11A groups it names. Written here from the group layouts, apart from the encoder's
// code (libv4l2rds reads no RT+), so that a bit slipped in the shared layout shows.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "rds_readback.h"

namespace kem::test {

struct ReceivedTag {
    unsigned contentType = 0;  // 0: no tag
    unsigned start = 0;
    unsigned length = 0;  // characters

    friend bool operator==(const ReceivedTag&, const ReceivedTag&) = default;
};

// One content of the 11A groups, each time it changed.
struct ReceivedRtPlus {
    std::size_t group = 0;
    bool toggle = false;
    bool running = false;
    std::array<ReceivedTag, 2> tags{};
};

struct RtPlusReadback {
    std::size_t announcements = 0;      // 3A groups naming AID 4BD7
    std::optional<unsigned> groupCode;  // the group they name: type << 1 | version
    std::optional<std::uint16_t> message;
    std::vector<ReceivedRtPlus> items;  // 11A groups read only once announced
};

[[nodiscard]] RtPlusReadback readRtPlus(const std::vector<RdsGroup>& groups);

}  // namespace kem::test
