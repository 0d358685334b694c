// Which RT+ item is on air: the item toggle changes whenever the tags or the text they mark
// differ from the last ones sent, so that a receiver clears what it kept of the last item.
// Each kem-rds-ctl command is a connection of its own, so the last item is kept in the settings
// file, written only when it changes:
//
//   [RadioTextPlus]
//   Toggle=1                   the toggle the last item went with
//   Item=5D1A0C7E9B3F2A64      a digest of its text and tags
#pragma once

#include <optional>
#include <string_view>

#include "rt_plus.h"

namespace kem::rds {

class SettingsStore;

inline constexpr std::string_view kRadioTextPlusSection = "RadioTextPlus";

// `tags` with the toggle of the item they and `text` make: the last item's toggle for the
// same item, the other one for a new item (which is then stored). An unreadable or unwritable
// file only costs the memory: the item counts as new.
[[nodiscard]] protocol::RtPlusTags withItemToggle(SettingsStore& store, std::string_view text,
                                                  protocol::RtPlusTags tags);

// A text that carries no item: when the last item sent was running, the tags that end it (no
// tag, not running, a new toggle), which are then stored as the last item; nothing when no item
// is on air, so that a station that never tags sends nothing.
[[nodiscard]] std::optional<protocol::RtPlusTags> itemEnded(SettingsStore& store);

}  // namespace kem::rds
