// How kem-rds-ctl meets its caller: on every system its arguments, standard input and output are
// UTF-8 text with LF line ends, whatever code page the system's console or ANSI calls use.
#pragma once

#include <cstddef>
#include <functional>
#include <istream>
#include <string>
#include <string_view>
#include <vector>

namespace kem::ctl {

// The arguments after the program's name, in UTF-8. On Windows they are taken from the wide
// command line: main()'s argv holds them in the ANSI code page, which loses every letter it
// lacks.
[[nodiscard]] std::vector<std::string> utf8Arguments(int argc, char** argv);

// Standard streams made to pass UTF-8 bytes with LF line ends unchanged for its lifetime. On
// Windows: no CR LF translation on any of them, and a console that standard output or standard
// error is gets UTF-8 as its output code page, the one before restored at the end.
class Utf8Console {
public:
    Utf8Console();
    ~Utf8Console();
    Utf8Console(const Utf8Console&) = delete;
    Utf8Console& operator=(const Utf8Console&) = delete;

private:
    unsigned previousOutputCodePage_ = 0;  // 0: left alone
};

// The start of standard input, for its first line. From a pipe or a file: the bytes as they came,
// read until `ended` finds the first line's end in them, the input ends, or kMaxInputBytes came,
// so that a writer that keeps the pipe open is not waited for. On Windows a line typed at a
// console is read as UTF-16, so any letter survives, and given in UTF-8 (`typed`).
struct InputStart {
    std::string bytes;
    bool typed = false;
};
inline constexpr std::size_t kMaxInputBytes = 4096;
using LineEnded = std::function<bool(std::string_view bytes)>;
[[nodiscard]] InputStart firstInput(const LineEnded& ended);

// What both systems' firstInput() do with a pipe or a file: `in` read a byte at a time, `ended`
// asked once a CR or LF byte came (and after the byte that follows it: UTF-16's second half).
[[nodiscard]] std::string firstLineBytes(std::istream& in, const LineEnded& ended);

}  // namespace kem::ctl
