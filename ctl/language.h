// The language kem-rds-ctl speaks: Russian when the user's locale is Russian, English otherwise.
#pragma once

#include "open_failure.h"

namespace kem::ctl {

// On Linux the first of LC_ALL, LC_MESSAGES and LANG that is set ("ru_RU.UTF-8", "ru"); on
// Windows the user's interface language.
[[nodiscard]] encoder::Language userLanguage();

}  // namespace kem::ctl
