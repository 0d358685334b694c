// What kem-rds-ctl's exit status tells a playout system or a timer.
#pragma once

namespace kem::ctl {

enum class ExitStatus : int {
    Done = 0,
    Failed = 1,           // anything else: a stored value that can't be sent, a file not watched
    Usage = 2,            // unknown command or option, wrong arguments, an empty text
    PortNotOpened = 3,    // OpenPortRDS gave 0: no port, or no encoder answering
    ProgrammingMode = 4,  // OpenPortRDS gave 1
    WriteFailed = 5,      // a byte did not reach the encoder
    SaveFailed = 6,       // the settings file could not be written
    Different = 7,        // diff: the encoder holds another configuration than the settings
    OffAirDiffers = 8,    // verify: a field received off air differed longer than the grace
};

[[nodiscard]] constexpr int code(ExitStatus status) {
    return static_cast<int>(status);
}

// A failure that may pass by itself (the port held by another program, the encoder restarting
// or in programming mode), so the same send may land later; a bad stored value or an unsaved
// settings file stays as it is.
[[nodiscard]] constexpr bool worthSendingAgain(ExitStatus status) {
    return status == ExitStatus::PortNotOpened || status == ExitStatus::ProgrammingMode ||
           status == ExitStatus::WriteFailed;
}

}  // namespace kem::ctl
