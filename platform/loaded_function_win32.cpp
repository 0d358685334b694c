// Exported functions looked up in the modules the process has loaded, as dlsym(RTLD_DEFAULT)
// does on POSIX: the encoder library first, wherever it was loaded from, then every other.

// <windows.h> before the headers that build on it.
// clang-format off
#include <windows.h>
#include <psapi.h>
// clang-format on

#include <vector>

#include "loaded_function.h"

namespace kem::platform {
namespace {

// The library that the program links; looked at first so that a function of the same name in
// another module (a host's own) is not taken for its.
constexpr const wchar_t* kEncoderLibrary = L"RDS_DLL.dll";
// More modules than a process of ours loads; the list is read again when it has grown.
constexpr DWORD kFirstGuess = 256;

void* exportedBy(HMODULE module, const char* name) {
    return reinterpret_cast<void*>(::GetProcAddress(module, name));
}

}  // namespace

void* loadedFunction(const char* name) {
    if (!name || !*name)
        return nullptr;
    if (const HMODULE library = ::GetModuleHandleW(kEncoderLibrary)) {
        if (void* function = exportedBy(library, name))
            return function;
    }
    // The program itself, then each module in load order.
    if (void* function = exportedBy(::GetModuleHandleW(nullptr), name))
        return function;
    std::vector<HMODULE> modules(kFirstGuess);
    for (int attempt = 0; attempt < 3; ++attempt) {
        DWORD bytes = 0;
        const auto room = static_cast<DWORD>(modules.size() * sizeof(HMODULE));
        if (!::EnumProcessModules(::GetCurrentProcess(), modules.data(), room, &bytes))
            return nullptr;
        if (bytes <= room) {
            modules.resize(bytes / sizeof(HMODULE));
            for (const HMODULE module : modules) {
                if (void* function = exportedBy(module, name))
                    return function;
            }
            return nullptr;
        }
        modules.resize(bytes / sizeof(HMODULE));
    }
    return nullptr;
}

}  // namespace kem::platform
