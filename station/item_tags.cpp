#include "item_tags.h"

#include <algorithm>
#include <optional>

#include "letter_case.h"
#include "rds.h"
#include "spaces.h"

namespace kem::encoder {
namespace {

using protocol::RtPlusContent;
using protocol::RtPlusTag;

// The prepared text's letters are Latin: only those fold (a byte above 0x7F is a basic-set code).
bool sameLetters(char a, char b) {
    const auto fold = [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x80 ? text::foldCase(byte) : char32_t{byte};
    };
    return fold(a) == fold(b);
}

// Where `part` stands in `text` at or after `from`: exactly, else with letters of either case.
std::optional<std::size_t> locate(std::string_view text, std::string_view part, std::size_t from) {
    if (part.empty() || from > text.size())
        return std::nullopt;
    if (const auto at = text.find(part, from); at != std::string_view::npos)
        return at;
    const auto found = std::search(text.begin() + static_cast<std::ptrdiff_t>(from), text.end(),
                                   part.begin(), part.end(), sameLetters);
    if (found == text.end())
        return std::nullopt;
    return static_cast<std::size_t>(found - text.begin());
}

RtPlusTag tag(RtPlusContent content, std::size_t start, std::size_t length) {
    return {static_cast<std::uint8_t>(content), static_cast<std::uint8_t>(start),
            static_cast<std::uint8_t>(length)};
}

}  // namespace

protocol::RtPlusTags itemTags(std::string_view text, std::string_view artist,
                              std::string_view title) {
    text = text.substr(0, protocol::kMaxTextLength);
    artist = text::withoutEndSpaces(artist);
    title = text::withoutEndSpaces(title);
    RtPlusTag artistTag;
    RtPlusTag titleTag;
    std::size_t titleFrom = 0;
    if (const auto at = locate(text, artist, 0)) {
        artistTag = tag(RtPlusContent::ItemArtist, *at, artist.size());
        titleFrom = *at + artist.size();
    }
    auto titleAt = locate(text, title, titleFrom);
    if (!titleAt)
        titleAt = locate(text, title, 0);
    if (titleAt)
        titleTag = tag(RtPlusContent::ItemTitle, *titleAt, title.size());

    protocol::RtPlusTags tags;
    const auto longField = [](const RtPlusTag& t) {
        return t.length > protocol::kRtPlusMaxLength2;
    };
    if (longField(artistTag) && longField(titleTag))
        artistTag = {};
    if (longField(titleTag))
        tags.tags = {titleTag, artistTag};
    else
        tags.tags = {artistTag, titleTag};
    return tags;
}

}  // namespace kem::encoder
