// A request to stop the program (SIGINT or SIGTERM on POSIX: Ctrl+C, a service manager's stop)
// as a handle that a wait watches beside its others: it becomes readable when a request came,
// and the request is handled outside any signal handler.
#pragma once

#include <chrono>

#include "unique_handle.h"

namespace kem::platform {

class StopSignal {
public:
    // Catches the stop requests until destroyed; only one StopSignal may exist at a time
    // (throws std::logic_error otherwise, std::system_error when the system refuses).
    StopSignal();
    // Restores what the requests did before.
    ~StopSignal();
    StopSignal(const StopSignal&) = delete;
    StopSignal& operator=(const StopSignal&) = delete;

    [[nodiscard]] NativeHandle waitHandle() const { return read_.get(); }

    // True when a request came since the last call; makes the handle quiet again.
    [[nodiscard]] bool takeRequest();

    // Waits at most `bound` for a request; true when one came (and takes it).
    [[nodiscard]] bool waitFor(std::chrono::milliseconds bound);

private:
    UniqueHandle read_;
    UniqueHandle write_;
};

}  // namespace kem::platform
