// RT+ tags for the item an output text names: where its artist and its title stand in the text
// as it goes on air. The library's StrOutRDS transliterates Cyrillic (lengths change) and cuts
// the text at 64 characters, so the tags are found in the prepared text, never counted in the
// text as typed.
#pragma once

#include <string>
#include <string_view>

#include "rt_plus.h"

namespace kem::encoder {

// The artist and the title of the item on air, as the operator gave them (code page bytes).
struct Item {
    std::string artist;
    std::string title;
};

// The tags of `artist` (content type item.artist) and `title` (item.title), all three texts as
// StrOutRDS prepared them. Each is looked for whole in `text`, its letters' case aside (a
// transliterated capital reads "Zh" or "ZH" by its neighbours), the title after the artist
// first; a part that is empty, not found or cut off has no tag. The first tag's field takes 64
// characters, the second's 32: the artist goes first unless only the title needs the longer
// field; when both are longer than 32, the artist's tag is dropped. Running, toggle unset.
[[nodiscard]] protocol::RtPlusTags itemTags(std::string_view text, std::string_view artist,
                                            std::string_view title);

}  // namespace kem::encoder
