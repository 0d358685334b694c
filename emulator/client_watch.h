// Tells when a client closed the emulator's port, so that the emulator can undo what the
// client left on it (see PseudoTerminal::resetSlave). Where the platform can't tell, fd() is -1
// and nothing is ever reported.
#pragma once

#include <string>

#include "unique_handle.h"

namespace kem::emulator {

class ClientWatch {
public:
    // Throws std::system_error when the platform could watch but the watch can't be set up.
    explicit ClientWatch(const std::string& slavePath);

    // Readable when a client closed the port since the last takeCloses(); -1 when unwatched.
    [[nodiscard]] int fd() const { return fd_.get(); }

    // True when a client closed the port since the last call; drains the notifications.
    bool takeCloses();

private:
    platform::UniqueHandle fd_;
};

}  // namespace kem::emulator
