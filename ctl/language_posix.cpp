#include <cstdlib>
#include <string_view>

#include "language.h"

namespace kem::ctl {

encoder::Language userLanguage() {
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        if (!value || *value == '\0')
            continue;
        const std::string_view locale(value);
        const bool russian = locale == "ru" || locale.starts_with("ru_") ||
                             locale.starts_with("ru.") || locale.starts_with("ru@");
        return russian ? encoder::Language::Russian : encoder::Language::English;
    }
    return encoder::Language::English;
}

}  // namespace kem::ctl
