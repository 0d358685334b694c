// Windows hands a console program its arguments, and a console its text, in code pages; the
// program's text is UTF-8, taken from and given to the system as UTF-16 where it can be.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

// After <windows.h>, whose types it uses.
#include <shellapi.h>

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <iterator>
#include <memory>

#include "console.h"

namespace kem::ctl {
namespace {

std::string narrow(std::wstring_view text) {
    if (text.empty())
        return {};
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                           nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size,
                          nullptr, nullptr);
    return out;
}

bool isConsole(DWORD standardHandle) {
    DWORD mode = 0;
    return ::GetConsoleMode(::GetStdHandle(standardHandle), &mode) != FALSE;
}

}  // namespace

std::vector<std::string> utf8Arguments(int argc, char** argv) {
    int count = 0;
    const std::unique_ptr<LPWSTR, decltype(&::LocalFree)> wideArguments(
        ::CommandLineToArgvW(::GetCommandLineW(), &count), &::LocalFree);
    // The wide command line names the same arguments; should it not, argv is all there is.
    if (!wideArguments || count != argc)
        return {argv + (argc > 0 ? 1 : 0), argv + argc};
    std::vector<std::string> arguments;
    for (int i = 1; i < count; ++i)
        arguments.push_back(narrow(wideArguments.get()[i]));
    return arguments;
}

Utf8Console::Utf8Console() {
    // Text mode would write LF as CR LF and end standard input at a Ctrl+Z byte.
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    if (isConsole(STD_OUTPUT_HANDLE) || isConsole(STD_ERROR_HANDLE)) {
        const UINT previous = ::GetConsoleOutputCP();
        if (previous != CP_UTF8 && ::SetConsoleOutputCP(CP_UTF8))
            previousOutputCodePage_ = previous;
    }
}

Utf8Console::~Utf8Console() {
    std::cout.flush();
    std::cerr.flush();
    if (previousOutputCodePage_ != 0)
        ::SetConsoleOutputCP(previousOutputCodePage_);
}

InputStart firstInput(const LineEnded& ended) {
    const HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode = 0;
    if (!::GetConsoleMode(input, &mode))
        return {firstLineBytes(std::cin, ended), false};  // a pipe or a file, as on other systems
    // A console gives a typed line with its CR LF once Enter is pressed; Ctrl+Z ends the input.
    std::wstring line;
    for (;;) {
        wchar_t buffer[256];
        DWORD read = 0;
        if (!::ReadConsoleW(input, buffer, static_cast<DWORD>(std::size(buffer)), &read, nullptr) ||
            read == 0)
            break;
        line.append(buffer, read);
        if (line.find_first_of(L"\n\x1a") != std::wstring::npos)
            break;
    }
    line.erase(std::min(line.size(), line.find_first_of(L"\r\n\x1a")));
    return {narrow(line), true};
}

}  // namespace kem::ctl
