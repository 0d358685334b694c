#include <dlfcn.h>

#include "loaded_function.h"

namespace kem::platform {

void* loadedFunction(const char* name) {
    return ::dlsym(RTLD_DEFAULT, name);
}

}  // namespace kem::platform
