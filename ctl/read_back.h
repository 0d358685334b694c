// How kem-rds-ctl read prints what the encoder holds, and diff the fields that differ.
#pragma once

#include <optional>
#include <string>

#include "encoder_library.h"
#include "encoder_readback.h"
#include "open_failure.h"

namespace kem::ctl {

// Everything read from the encoder in one connection; a read the library lacks is empty.
struct EncoderReading {
    encoder::EncoderConfiguration configuration;
    std::optional<encoder::ReadResult<encoder::EncoderClock>> clock;
    std::optional<encoder::ReadResult<std::string>> version;
    std::optional<encoder::ReadResult<std::string>> onAirPs;
};

// One "Name: value" line per item the encoder answered, then the clock, the firmware version
// and the PS on air ("not answered", "the protocol has no question for it" for those it did
// not). Texts are the library's ANSI bytes in `codePage`.
[[nodiscard]] std::string describeReading(const EncoderReading& reading,
                                          const std::string& codePage, encoder::Language language);
// The same as one JSON object: a field the encoder did not answer is null. "pi" is four
// upper-case hex digits, "afMHz" the frequencies in MHz, "clock" {"date": "YYYY-MM-DD", "time":
// "hh:mm:ss", "offsetHalfHours", "utc": true when the date and time are UTC}.
[[nodiscard]] std::string readingJson(const EncoderReading& reading, const std::string& codePage);

// The field's name, and its value in `configuration`, for a person.
[[nodiscard]] std::string fieldName(encoder::ReadField field, encoder::Language language);
[[nodiscard]] std::string fieldValue(const encoder::EncoderConfiguration& configuration,
                                     encoder::ReadField field, const std::string& codePage,
                                     encoder::Language language);

}  // namespace kem::ctl
