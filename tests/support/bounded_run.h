// Runs a piece of a test in a child process that may hang, with a bound: a call that blocks
// for ever fails the test instead of stopping the suite.
#pragma once

#include <chrono>
#include <functional>
#include <optional>

namespace kem::test {

// Forks; the child runs `body` and exits with what it returns (0 to 255). The exit code, or
// nothing when the child still ran after `bound` (it is then killed) or ended otherwise.
std::optional<int> runBounded(const std::function<int()>& body,
                              std::chrono::milliseconds bound = std::chrono::seconds(20));

}  // namespace kem::test
