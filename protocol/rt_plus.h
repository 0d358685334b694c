// RadioText Plus (RT+, IEC 62106-6): two tags that mark items in the
// RadioText, such as the artist and the title of the song on air, for receivers that show them
// apart. An open data application (AID 4BD7) announced in group 3A and carried in group 11A.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace kem::protocol {

inline constexpr std::uint16_t kRtPlusAid = 0x4BD7;
// The application group the announcement names: 11A.
inline constexpr std::uint8_t kRtPlusGroupType = 11;
// Block C of the 3A announcement: the RT+ flags and template number. 0: no template, the tags
// refer to the RadioText.
inline constexpr std::uint16_t kRtPlusTemplate = 0;

// Content types of the tags this program sends (of 64).
enum class RtPlusContent : std::uint8_t {
    Dummy = 0,
    ItemTitle = 1,
    ItemAlbum = 2,
    ItemArtist = 4,
    StationNameLong = 31,
    StationNameShort = 32,
    ProgrammeNow = 33,
};

inline constexpr std::uint8_t kRtPlusMaxStart = 63;
// A tag's length is carried as characters minus one: 6 bits for the first, 5 for the second.
inline constexpr std::uint8_t kRtPlusMaxLength1 = 64;
inline constexpr std::uint8_t kRtPlusMaxLength2 = 32;

// One tag: `length` characters of the RadioText from `start` (0-based). A tag of length 0 is
// absent and goes out as the dummy type.
struct RtPlusTag {
    std::uint8_t contentType = 0;
    std::uint8_t start = 0;
    std::uint8_t length = 0;

    friend bool operator==(const RtPlusTag&, const RtPlusTag&) = default;
};

struct RtPlusTags {
    std::array<RtPlusTag, 2> tags{};
    bool running = true;  // the item is on air
    bool toggle = false;  // changes with each new item

    friend bool operator==(const RtPlusTags&, const RtPlusTags&) = default;
};

// The 37 bits of a group 11A that carry the tags: the low 5 bits of block B, blocks C and D.
struct RtPlusBits {
    std::uint8_t blockB = 0;  // 5 bits: toggle, running, type 1's top 3 bits
    std::uint16_t blockC = 0;
    std::uint16_t blockD = 0;

    friend bool operator==(const RtPlusBits&, const RtPlusBits&) = default;
};

// Whether the tag fits the field it goes in (slot 0 or 1) and the RadioText of `textLength`
// characters.
[[nodiscard]] constexpr bool fitsRtPlus(const RtPlusTag& tag, std::size_t slot,
                                        std::size_t textLength) {
    if (tag.length == 0)
        return true;
    const std::uint8_t maxLength = slot == 0 ? kRtPlusMaxLength1 : kRtPlusMaxLength2;
    return tag.contentType < 64 && tag.start <= kRtPlusMaxStart && tag.length <= maxLength &&
           std::size_t{tag.start} + tag.length <= textLength;
}

[[nodiscard]] constexpr RtPlusBits rtPlusBits(const RtPlusTags& value) {
    auto field = [](const RtPlusTag& tag, std::uint8_t lengthMask) {
        struct Field {
            std::uint32_t type, start, length;
        };
        if (tag.length == 0)
            return Field{0, 0, 0};
        return Field{tag.contentType & 0x3Fu, tag.start & 0x3Fu,
                     static_cast<std::uint32_t>(tag.length - 1) & lengthMask};
    };
    const auto first = field(value.tags[0], 0x3F);
    const auto second = field(value.tags[1], 0x1F);
    RtPlusBits bits;
    bits.blockB = static_cast<std::uint8_t>((value.toggle ? 0x10 : 0) | (value.running ? 0x08 : 0) |
                                            (first.type >> 3));
    bits.blockC = static_cast<std::uint16_t>(((first.type & 0x7) << 13) | (first.start << 7) |
                                             (first.length << 1) | (second.type >> 5));
    bits.blockD = static_cast<std::uint16_t>(((second.type & 0x1F) << 11) | (second.start << 5) |
                                             second.length);
    return bits;
}

// The tags `bits` carry; a tag whose type is the dummy reads as absent (length 0).
[[nodiscard]] constexpr RtPlusTags rtPlusTags(const RtPlusBits& bits) {
    RtPlusTags value;
    value.toggle = (bits.blockB & 0x10) != 0;
    value.running = (bits.blockB & 0x08) != 0;
    const std::uint32_t type1 = ((bits.blockB & 0x7u) << 3) | (bits.blockC >> 13);
    const std::uint32_t type2 = ((bits.blockC & 0x1u) << 5) | (bits.blockD >> 11);
    if (type1 != 0)
        value.tags[0] = {static_cast<std::uint8_t>(type1),
                         static_cast<std::uint8_t>((bits.blockC >> 7) & 0x3F),
                         static_cast<std::uint8_t>(((bits.blockC >> 1) & 0x3F) + 1)};
    if (type2 != 0)
        value.tags[1] = {static_cast<std::uint8_t>(type2),
                         static_cast<std::uint8_t>((bits.blockD >> 5) & 0x3F),
                         static_cast<std::uint8_t>((bits.blockD & 0x1F) + 1)};
    return value;
}

}  // namespace kem::protocol
