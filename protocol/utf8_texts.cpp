/*
 * Cuts UTF-8 text to a byte limit and lays it out in 4-byte segments, each read as two 16-bit
 * blocks, high byte first. Both the on-air text and the segments take their cut from utf8Prefix,
 * so they end at the same character for the same room.
 */
#include "utf8_texts.h"

#include <algorithm>

namespace kem::protocol {
namespace {

constexpr char kTextEnd = 0x0D;

bool continuation(char byte) {
    return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

std::uint16_t pair(char high, char low) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(high) << 8 |
                                      static_cast<unsigned char>(low));
}

}  // namespace

std::string_view utf8Prefix(std::string_view text, std::size_t maxBytes) {
    if (text.size() <= maxBytes)
        return text;
    // text[cut] is the first byte left out; a continuation byte there means the cut splits a
    // character. With "aé" (3 bytes) and a limit of 2, the cut moves back to 1.
    std::size_t cut = maxBytes;
    while (cut > 0 && continuation(text[cut]))
        --cut;
    return text.substr(0, cut);
}

std::string utf8ForAir(std::string_view text, std::size_t room) {
    std::string kept(utf8Prefix(text, room));
    std::replace_if(
        kept.begin(), kept.end(),
        [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }, ' ');
    return kept;
}

std::uint16_t Utf8Segments::blockC(std::size_t segment) const {
    return pair(bytes[segment * kUtf8SegmentBytes], bytes[segment * kUtf8SegmentBytes + 1]);
}

std::uint16_t Utf8Segments::blockD(std::size_t segment) const {
    return pair(bytes[segment * kUtf8SegmentBytes + 2], bytes[segment * kUtf8SegmentBytes + 3]);
}

Utf8Segments utf8Segments(std::string_view text, std::size_t room) {
    room = std::min(room, kErtBytes);
    const std::string_view kept = utf8Prefix(text, room);
    Utf8Segments segments;
    segments.bytes.fill(' ');
    std::copy(kept.begin(), kept.end(), segments.bytes.begin());
    std::size_t used = kept.size();
    // A text that fills the room gets no end mark.
    if (used < room)
        segments.bytes[used++] = kTextEnd;
    // Rounds up: 5 bytes and the end mark make 6, so 2 segments; an empty text still takes one for
    // its mark.
    segments.count = static_cast<std::uint8_t>((used + kUtf8SegmentBytes - 1) / kUtf8SegmentBytes);
    return segments;
}

std::string utf8SegmentText(std::string_view bytes) {
    return std::string(bytes.substr(0, bytes.find(kTextEnd)));
}

}  // namespace kem::protocol
