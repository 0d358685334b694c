// Functions that a library may or may not export, looked up while the program runs: a newer
// encoder library offers more than the oldest one the program accepts, and the program must
// still start with the older one.
#pragma once

namespace kem::platform {

// The address of the function `name` exported by a library the process has loaded, or null
// when none of them exports it. The caller casts it to the function's type.
[[nodiscard]] void* loadedFunction(const char* name);

}  // namespace kem::platform
