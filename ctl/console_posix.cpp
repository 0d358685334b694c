// POSIX systems hand a program its arguments and streams as the bytes they are: UTF-8 under the
// locales the program is used in.
#include <iostream>

#include "console.h"

namespace kem::ctl {

std::vector<std::string> utf8Arguments(int argc, char** argv) {
    return {argv + 1, argv + argc};
}

Utf8Console::Utf8Console() = default;
Utf8Console::~Utf8Console() = default;

InputStart firstInput(const LineEnded& ended) {
    return {firstLineBytes(std::cin, ended), false};
}

}  // namespace kem::ctl
