// What standard input gives on every system once it is a pipe or a file.
#include "console.h"

namespace kem::ctl {

std::string firstLineBytes(std::istream& in, const LineEnded& ended) {
    std::string bytes;
    bool afterLineEnd = false;
    char c = 0;
    while (bytes.size() < kMaxInputBytes && in.get(c)) {
        bytes += c;
        const bool lineEnd = c == '\r' || c == '\n';
        if ((lineEnd || afterLineEnd) && ended(bytes))
            break;
        afterLineEnd = lineEnd;
    }
    return bytes;
}

}  // namespace kem::ctl
