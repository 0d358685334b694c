// kem-rds-ctl monitor and verify: the station as a radio shows it, decoded from an off-air
// input (receiver/), and the settings' fields compared with it.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "encoder_library.h"
#include "encoder_readback.h"
#include "exit_status.h"
#include "open_failure.h"
#include "receiver.h"
#include "sample_source.h"
#include "stop_signal.h"

namespace kem::ctl {

// Each field that changed since `before`, one "S.SS s  NAME value" line each.
[[nodiscard]] std::string viewChanges(const receiver::StationView& before,
                                      const receiver::StationView& now, double seconds);
// The whole view as one JSON object on one line: a field not received is null.
[[nodiscard]] std::string viewJson(const receiver::StationView& view,
                                   const receiver::BlockCounts& counts, double seconds);

// Decodes `source` to its end (or a stop request on `stop`, when given), printing what changes; a
// last line gives the block counts.
ExitStatus runMonitor(receiver::SampleSource& source, bool json, std::ostream& out,
                      platform::StopSignal* stop);

// What the settings put on air, as a receiver shows it: the texts as the library prepares them
// (StrOutRDS), in the RDS character set, without the spaces at their ends.
struct OnAirExpectation {
    encoder::EncoderConfiguration fields;
    // The PS pages that count as right: the station's name, or each 8-character window of the
    // text the PS steps through.
    std::vector<std::string> psPages;
};
// `psStepsThroughText`: the byte protocol, which has no PS of its own, so that the encoder
// steps the PS through the output text; else (UECP, ASCII) the PS is the station's name.
[[nodiscard]] OnAirExpectation onAirExpectation(encoder::EncoderLibrary& library,
                                                const encoder::EncoderConfiguration& expected,
                                                bool psStepsThroughText);

// The fields that differ between the expectation and the view; a field not received yet
// differs too.
[[nodiscard]] std::vector<encoder::ReadField> offAirDifferences(const OnAirExpectation& expected,
                                                                const receiver::StationView& view);

// Decodes `source` and names each field that differed and for how long; OffAirDiffers when
// a difference lasted longer than `graceSeconds`.
ExitStatus runVerify(const OnAirExpectation& expected, receiver::SampleSource& source,
                     double graceSeconds, std::ostream& out, encoder::Language language,
                     platform::StopSignal* stop);

}  // namespace kem::ctl
