#include "programme_type.h"

namespace kem::panels {

std::vector<std::u32string> programmeTypeItems() {
    std::vector<std::u32string> items;
    items.reserve(kProgrammeTypeNames.size());
    // The names are ASCII: each byte is its code point.
    for (std::string_view name : kProgrammeTypeNames)
        items.emplace_back(name.begin(), name.end());
    return items;
}

}  // namespace kem::panels
