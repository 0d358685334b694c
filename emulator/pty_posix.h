// The pseudo-terminal the emulator serves: clients open the slave side as if it were the
// encoder's serial port, the emulator reads and answers on the master side.
#pragma once

#include <termios.h>

#include <string>

#include "unique_handle.h"

namespace kem::emulator {

class PseudoTerminal {
public:
    // Opens the pair, the master non-blocking, the slave in raw mode. Throws std::system_error.
    PseudoTerminal();

    [[nodiscard]] int masterFd() const { return master_.get(); }
    [[nodiscard]] const std::string& slavePath() const { return slavePath_; }

    // Undoes what a client may have left behind on the slave when it went away: exclusive use
    // (TIOCEXCL, which would keep others out, since our own slave fd keeps the terminal from
    // ever being closed) and line settings other than raw.
    void resetSlave() const;

private:
    platform::UniqueHandle master_;
    std::string slavePath_;
    // Held open for the emulator's whole life: while any slave fd is open, a client closing the
    // port is no hang-up on the master, and the terminal keeps its settings between clients.
    platform::UniqueHandle slave_;
    termios raw_{};
};

}  // namespace kem::emulator
