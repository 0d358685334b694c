// Texts in UTF-8 for receivers that can show them, beside the Latin PS and RadioText that every
// receiver shows: the Long PS (group 15A, IEC 62106-2: 32 bytes of the station's name, 4 in a
// group, the segment in block B's bits 2-0) and enhanced RadioText (eRT, an open data
// application with AID 6552 announced in 3A: 128 bytes in up to 32 groups of 4, the segment in
// block B's bits 4-0). A text shorter than its room ends with 0x0D.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kem::protocol {

inline constexpr std::size_t kLongPsBytes = 32;
inline constexpr std::size_t kErtBytes = 128;
inline constexpr std::size_t kUtf8SegmentBytes = 4;

inline constexpr std::uint16_t kErtAid = 0x6552;
// The application group the announcement names: 12A, free beside RT+'s 11A.
inline constexpr std::uint8_t kErtGroupType = 12;
// Block C of the 3A announcement: bit 0 the character coding (1: UTF-8), bit 1 the direction (0:
// left to right), bits 5-2 the code table (0).
inline constexpr std::uint16_t kErtUtf8Message = 0x0001;

namespace group {
inline constexpr std::uint16_t kType12A = 0xC000;
inline constexpr std::uint16_t kType15A = 0xF000;
inline constexpr std::uint16_t kLongPsSegmentMask = 0x7;
inline constexpr std::uint16_t kErtSegmentMask = 0x1F;
}  // namespace group

// The longest start of `text` that fits in `maxBytes` without splitting a UTF-8 character: the
// cut goes back over continuation bytes (10xxxxxx), so a receiver never shows half a letter.
[[nodiscard]] std::string_view utf8Prefix(std::string_view text, std::size_t maxBytes);

// `text` as it goes on air: control bytes (below 0x20, and 0x7F) as spaces, so that none ends
// it early, then cut by utf8Prefix to `room` bytes.
[[nodiscard]] std::string utf8ForAir(std::string_view text, std::size_t room);

// A text as its groups carry it: the text cut by utf8Prefix to `room` bytes, 0x0D after it when
// it is shorter, spaces to the end of the last segment. `count` segments of 4 bytes.
struct Utf8Segments {
    std::array<char, kErtBytes> bytes{};
    std::uint8_t count = 0;

    [[nodiscard]] std::uint16_t blockC(std::size_t segment) const;
    [[nodiscard]] std::uint16_t blockD(std::size_t segment) const;
};
[[nodiscard]] Utf8Segments utf8Segments(std::string_view text, std::size_t room);

// The text that segments carry, up to the first 0x0D (all of them without one).
[[nodiscard]] std::string utf8SegmentText(std::string_view bytes);

}  // namespace kem::protocol
