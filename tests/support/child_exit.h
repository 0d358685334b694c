// Waiting for a child process of a test to end, bounded in time.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>

namespace kem::test {

// Waits until the child `pid` ended and reaps it; returns its wait status (as from waitpid),
// or nothing when it still runs after `timeout`. -1 when it is no child of ours (any more).
[[nodiscard]] std::optional<int> waitForExit(pid_t pid, std::chrono::milliseconds timeout);

// SIGKILL, then reaps the child: one that was killed ends at once.
void killAndReap(pid_t pid);

}  // namespace kem::test
