#include <windows.h>

#include "language.h"

namespace kem::ctl {

encoder::Language userLanguage() {
    return PRIMARYLANGID(::GetUserDefaultUILanguage()) == LANG_RUSSIAN ? encoder::Language::Russian
                                                                       : encoder::Language::English;
}

}  // namespace kem::ctl
