// Turns SIGINT and SIGTERM into a readable file descriptor (the self-pipe trick), so that the
// serving loop's poll() notices a stop request at once and handles it outside the handler.
#pragma once

#include <signal.h>

#include <initializer_list>
#include <optional>
#include <vector>

#include "unique_fd.h"

namespace kem::emulator {

class SignalPipe {
public:
    // Installs handlers for `signals`; only one SignalPipe may exist at a time (throws
    // std::logic_error otherwise, std::system_error when the pipe can't be made).
    explicit SignalPipe(std::initializer_list<int> signals);
    // Restores the handlers that were there before.
    ~SignalPipe();
    SignalPipe(const SignalPipe&) = delete;
    SignalPipe& operator=(const SignalPipe&) = delete;

    [[nodiscard]] int readFd() const { return read_.get(); }

    // The first signal that arrived since the last call, if any; empties the pipe.
    std::optional<int> take();

private:
    platform::UniqueFd read_;
    platform::UniqueFd write_;
    std::vector<std::pair<int, struct sigaction>> previous_;
};

}  // namespace kem::emulator
