// The programme type list of PTYComboBox.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kem::panels {

// IEC 62106 programme type codes 0 to 15 (the RDS table); the list index is the code sent.
inline constexpr std::array<std::string_view, 16> kProgrammeTypeNames{
    "None",
    "News",
    "Current Affairs",
    "Information",
    "Sport",
    "Education",
    "Drama",
    "Culture",
    "Science",
    "Varied",
    "Pop Music",
    "Rock Music",
    "Easy Listening Music",
    "Light classical",
    "Serious classical",
    "Other Music",
};

// Shown before the settings are loaded, with no item selected.
inline constexpr std::string_view kProgrammeTypeStartText = kProgrammeTypeNames[0];

// The names as code points, for the completion rule.
[[nodiscard]] std::vector<std::u32string> programmeTypeItems();

}  // namespace kem::panels
