#include "bounded_run.h"

#include <sys/wait.h>
#include <unistd.h>

#include "child_exit.h"

namespace kem::test {

std::optional<int> runBounded(const std::function<int()>& body, std::chrono::milliseconds bound) {
    const pid_t child = ::fork();
    if (child < 0)
        return std::nullopt;
    if (child == 0) {
        int code = 255;
        try {
            code = body();
        } catch (...) {
        }
        ::_exit(code);
    }
    const std::optional<int> status = waitForExit(child, bound);
    if (!status) {
        killAndReap(child);
        return std::nullopt;
    }
    if (*status < 0 || !WIFEXITED(*status))
        return std::nullopt;
    return WEXITSTATUS(*status);
}

}  // namespace kem::test
