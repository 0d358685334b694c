// Long PS and eRT as a receiver that shows UTF-8 reads them from a group stream: 15A groups with
// their 3-bit segment address, and the groups a 3A announcement of AID 6552 names, with their
// 5-bit one. Written here from the group layouts, apart from the encoder's code (libv4l2rds
// reads neither), so that a bit slipped in the shared layout shows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "rds_readback.h"

namespace kem::test {

// A text once all its segments came in order, up to its 0x0D (or the whole room).
struct ReceivedUtf8 {
    std::size_t group = 0;
    std::string text;
};

struct Utf8Readback {
    std::vector<ReceivedUtf8> longPs;  // each time it was whole and differed from the last
    std::vector<ReceivedUtf8> ert;     // read only from groups an announcement named
    std::size_t ertAnnouncements = 0;
    std::optional<unsigned> ertGroupCode;     // type << 1 | version
    std::optional<std::uint16_t> ertMessage;  // block C of the announcement
};

[[nodiscard]] Utf8Readback readUtf8Texts(const std::vector<RdsGroup>& groups);

}  // namespace kem::test
