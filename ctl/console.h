// How kem-rds-ctl meets its caller: on every system its arguments, standard input and output are
// UTF-8 text with LF line ends, whatever code page the system's console or ANSI calls use.
#pragma once

#include <string>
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

// The first line of standard input in UTF-8, without its line end (LF or CR LF). On Windows a
// line typed at a console is read as UTF-16, so any letter survives.
[[nodiscard]] std::string firstInputLine();

}  // namespace kem::ctl
