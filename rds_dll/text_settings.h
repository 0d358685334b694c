// How the library puts Cyrillic on air: the transliteration each field takes, from the settings
// file's [Text] section. A file without the section keeps the passport rules for both.
#pragma once

#include "rds_charset.h"

namespace kem::rds {

class SettingsStore;

struct TextSettings {
    TextScheme radioText;  // the output text (StrOutRDS): RadioText and the dynamic PS
    TextScheme ps;         // the station's name (VaroPS)

    // RadioTextScheme=passport|station, PsScheme=passport|station|lookalike, PsSixForBe=0|1 (in
    // look-alikes, Б as 6), names in any case. A missing value, or one the library doesn't know,
    // keeps the passport rules (and B for Б): a text is always sent.
    static TextSettings fromSettings(const SettingsStore& settings);
};

}  // namespace kem::rds
