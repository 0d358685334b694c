// A host of RDS_DLL.dll as the programs written for the encoder are: it loads the library at run
// time with LoadLibraryW, finds each function by its name with a leading underscore through
// GetProcAddress, and calls it. No header of the library, no import library.
//
//   library_host.exe STEP...
//
// Steps, run in order, each printing one line "<step> <result>":
//   version          _VerVerif                  "version 175"
//   protocol         _RDSProtocol (since 173)   "protocol KEM"
//   open             _OpenPortRDS               "open 2 ms=12" (how long the call took)
//   close            _ClosePortRDS              "close"
//   pi=C201          _VaroPI (hex)              "pi 0"
//   byte=61          _RDSWrByte (decimal)       "byte 0"
//   af=N,A,B,C       _VaroAF (decimal)          "af 0"
//   text=Hello       _StrOutRDS, then _VaroLine "text 0"
//   hold=PATH        opens PATH (created when missing) shared with nobody until the end, as
//                    another program holding the port would: "hold 0", or "hold <error>"
//   flood=N          N output texts of 64 characters through _VaroLine, stopping at the
//                    first that fails: "flood 0" when all went, else "flood <result> after <k>"
//   sleep=MS         waits                      "sleep"
// Exit status 0 once every step ran (the results are printed, not judged); 2 for a step it
// doesn't know, a library that won't load or a function it lacks.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

using VerVerifFunction = std::int32_t (*)();
using RDSProtocolFunction = const char* (*)();
using OpenPortRDSFunction = std::uint8_t (*)();
using ClosePortRDSFunction = void (*)();
using RDSWrByteFunction = std::int32_t (*)(std::uint8_t, std::int32_t);
using VaroPIFunction = std::int32_t (*)(std::uint16_t);
using VaroAFFunction = std::int32_t (*)(std::uint8_t, std::uint8_t, std::uint8_t, std::uint8_t);
using StrOutRDSFunction = const char* (*)(const char*);
using VaroLineFunction = std::int32_t (*)(const char*);

HMODULE library = nullptr;

// The library's function `name`, or the end of the program with status 2.
template <typename Function>
Function find(const char* name) {
    const FARPROC found = ::GetProcAddress(library, name);
    if (!found) {
        std::printf("missing %s\n", name);
        std::exit(2);
    }
    // Through a function pointer type that converts to any other without a warning.
    return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(found));
}

// The text after "name=" in `step`, or null when the step is another.
const char* valueOf(const char* step, const char* name) {
    const std::size_t length = std::strlen(name);
    if (std::strncmp(step, name, length) != 0 || step[length] != '=')
        return nullptr;
    return step + length + 1;
}

// `text` read as a number in `base` that fits [0, most]; -1 when it isn't one.
long number(const char* text, int base, long most) {
    char* end = nullptr;
    const long value = std::strtol(text, &end, base);
    if (end == text || *end != '\0' || value < 0 || value > most)
        return -1;
    return value;
}

int usage(const char* step) {
    std::printf("unknown step %s\n", step);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    library = ::LoadLibraryW(L"RDS_DLL.dll");
    if (!library) {
        std::printf("load failed %lu\n", ::GetLastError());
        return 2;
    }
    HANDLE held = INVALID_HANDLE_VALUE;
    for (int i = 1; i < argc; ++i) {
        const char* step = argv[i];
        const char* value = nullptr;
        if (std::strcmp(step, "version") == 0) {
            std::printf("version %ld\n", static_cast<long>(find<VerVerifFunction>("_VerVerif")()));
        } else if (std::strcmp(step, "protocol") == 0) {
            std::printf("protocol %s\n", find<RDSProtocolFunction>("_RDSProtocol")());
        } else if (std::strcmp(step, "open") == 0) {
            const auto open = find<OpenPortRDSFunction>("_OpenPortRDS");
            const ULONGLONG start = ::GetTickCount64();
            const unsigned status = open();
            std::printf("open %u ms=%llu\n", status, ::GetTickCount64() - start);
        } else if (std::strcmp(step, "close") == 0) {
            find<ClosePortRDSFunction>("_ClosePortRDS")();
            std::printf("close\n");
        } else if ((value = valueOf(step, "pi"))) {
            const long pi = number(value, 16, 0xFFFF);
            if (pi < 0)
                return usage(step);
            std::printf(
                "pi %ld\n",
                static_cast<long>(find<VaroPIFunction>("_VaroPI")(static_cast<std::uint16_t>(pi))));
        } else if ((value = valueOf(step, "byte"))) {
            const long data = number(value, 10, 255);
            if (data < 0)
                return usage(step);
            std::printf("byte %ld\n", static_cast<long>(find<RDSWrByteFunction>("_RDSWrByte")(
                                          static_cast<std::uint8_t>(data), 0)));
        } else if ((value = valueOf(step, "af"))) {
            long codes[4] = {-1, -1, -1, -1};
            std::string list(value);
            for (long& code : codes) {
                const std::size_t comma = list.find(',');
                code = number(list.substr(0, comma).c_str(), 10, 255);
                list = comma == std::string::npos ? std::string() : list.substr(comma + 1);
            }
            for (const long code : codes)
                if (code < 0)
                    return usage(step);
            std::printf(
                "af %ld\n",
                static_cast<long>(find<VaroAFFunction>("_VaroAF")(
                    static_cast<std::uint8_t>(codes[0]), static_cast<std::uint8_t>(codes[1]),
                    static_cast<std::uint8_t>(codes[2]), static_cast<std::uint8_t>(codes[3]))));
        } else if ((value = valueOf(step, "text"))) {
            const char* prepared = find<StrOutRDSFunction>("_StrOutRDS")(value);
            std::printf("text %ld\n",
                        static_cast<long>(find<VaroLineFunction>("_VaroLine")(prepared)));
        } else if ((value = valueOf(step, "hold"))) {
            const int size = ::MultiByteToWideChar(CP_ACP, 0, value, -1, nullptr, 0);
            std::wstring path(static_cast<std::size_t>(size > 0 ? size : 1), L'\0');
            ::MultiByteToWideChar(CP_ACP, 0, value, -1, path.data(), size);
            held = ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                 OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
            std::printf("hold %lu\n", held == INVALID_HANDLE_VALUE ? ::GetLastError() : 0UL);
        } else if ((value = valueOf(step, "flood"))) {
            const long count = number(value, 10, 1'000'000);
            if (count < 0)
                return usage(step);
            const auto line = find<VaroLineFunction>("_VaroLine");
            const std::string text(64, 'F');
            long sent = 0;
            std::int32_t result = 0;
            while (sent < count && (result = line(text.c_str())) == 0)
                ++sent;
            if (result == 0)
                std::printf("flood 0\n");
            else
                std::printf("flood %ld after %ld\n", static_cast<long>(result), sent);
        } else if ((value = valueOf(step, "sleep"))) {
            const long milliseconds = number(value, 10, 60'000);
            if (milliseconds < 0)
                return usage(step);
            ::Sleep(static_cast<DWORD>(milliseconds));
            std::printf("sleep\n");
        } else {
            return usage(step);
        }
        std::fflush(stdout);
    }
    if (held != INVALID_HANDLE_VALUE)
        ::CloseHandle(held);
    ::FreeLibrary(library);
    return 0;
}
