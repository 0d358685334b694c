// The settings file's [Text] section: how the library puts Cyrillic on air (the transliteration
// each field takes), and the texts in UTF-8 that it sends beside the Latin PS and RadioText for
// receivers that show them (protocol/utf8_texts.h). Keys a station writes by hand:
//
//   [Text]
//   RadioTextScheme=station  the output text's transliteration (passport, station)
//   PsScheme=lookalike       the station's name's (passport, station, lookalike)
//   PsSixForBe=1             in look-alikes, Б as 6
//   LongPS="Радио Маяк"      the station's name as a Long PS (group 15A); cut to 32 bytes where a
//                            character ends. Absent or empty: no Long PS.
//   ERT=1                    each output text as eRT too (AID 6552), in UTF-8 and up to 128
//                            bytes. Absent, empty or 0: no eRT.
//
// A file without the section sends what it sent before these keys existed.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "rds_charset.h"

namespace kem::rds {

class SettingsStore;

inline constexpr std::string_view kTextSection = "Text";

struct TextSettings {
    TextScheme radioText;  // the output text (StrOutRDS): RadioText and the dynamic PS
    TextScheme ps;         // the station's name (VaroPS)

    // RadioTextScheme=passport|station, PsScheme=passport|station|lookalike, PsSixForBe=0|1 (in
    // look-alikes, Б as 6), names in any case. A missing value, or one the library doesn't know,
    // keeps the passport rules (and B for Б): a text is always sent.
    static TextSettings fromSettings(const SettingsStore& settings);
};

struct Utf8TextSettings {
    std::string longPs;  // UTF-8, prepared for the air (utf8ForAir); empty: none
    bool ert = false;

    [[nodiscard]] bool any() const { return !longPs.empty() || ert; }

    // Nothing when ERT= holds something other than 0 or 1. LongPS= is taken whole (a quoted
    // value may hold ';' and '#'), its spaces at the ends dropped; a value that is not UTF-8 (a
    // file saved by hand in the code page) is read in the ANSI code page.
    static std::optional<Utf8TextSettings> fromSettings(const SettingsStore& settings);
};

}  // namespace kem::rds
