// kem-rds-ctl listen: the playout door (playout_door.h) wired to the commands: each title sent as
// runTitle sends it, again after a failure as watch sends it, and every line for a person in the
// session's language.
#pragma once

#include "allowed_senders.h"
#include "commands.h"
#include "incoming_text.h"
#include "listen_address.h"
#include "playout_door.h"
#include "unique_handle.h"

namespace kem::ctl {

// Serves `address` until `stop` becomes readable (StopSignal::waitHandle()): Done then, Failed
// when the address can't be served. Values are read as `reading` says (incoming_text.h). Prints the
// address served on the session's output stream; verbose, also each line taken as it comes.
ExitStatus runListen(Session& session, const platform::ListenAddress& address,
                     const AllowedSenders& allowed, const encoder::TextReading& reading,
                     platform::NativeHandle stop, const DoorLimits& limits = {});

}  // namespace kem::ctl
