// The texts in UTF-8 that the library sends beside the Latin PS and RadioText, for receivers
// that show them (protocol/utf8_texts.h): keys of the settings file's [Text] section that a
// station writes by hand.
//
//   [Text]
//   LongPS="Радио Маяк"   the station's name as a Long PS (group 15A); cut to 32 bytes where a
//                         character ends. Absent or empty: no Long PS.
//   ERT=1                 each output text as eRT too (AID 6552), in UTF-8 and up to 128
//                         bytes. Absent, empty or 0: no eRT.
//
// A file without these keys sends what it sent before they existed.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kem::rds {

class SettingsStore;

struct Utf8TextSettings {
    std::string longPs;  // UTF-8, prepared for the air (utf8ForAir); empty: none
    bool ert = false;

    [[nodiscard]] bool any() const { return !longPs.empty() || ert; }

    // Nothing when ERT= holds something other than 0 or 1. LongPS= is taken whole (a quoted
    // value may hold ';' and '#'), its spaces at the ends dropped; a value that is not UTF-8 (a
    // file saved by hand in the code page) is read in the ANSI code page.
    static std::optional<Utf8TextSettings> fromSettings(const SettingsStore& settings);
};

inline constexpr std::string_view kTextSection = "Text";

}  // namespace kem::rds
