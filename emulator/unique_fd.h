// The emulator's name for the owner of a file descriptor (platform/file_descriptor.h).
#pragma once

#include "file_descriptor.h"

namespace kem::emulator {
using platform::UniqueFd;
}  // namespace kem::emulator
