// The configuration the window holds right after it has loaded the settings, worked out without
// a window: what "Записать" would send and store at that moment.
#pragma once

#include <string>

#include "settings_io.h"

namespace kem::ctl {

// Each loaded value written into a field of the window's mask and read back (so a stored value
// too long for its field reads as the window reads it), the output text closed up as the load's
// repack does, and the count after the word-mode rule of a window just started (word mode off
// before the load).
[[nodiscard]] encoder::Configuration windowConfiguration(const settings::LoadedSettings& loaded,
                                                         const std::string& codePage);

}  // namespace kem::ctl
