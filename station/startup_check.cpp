/*
 * Turns the library's two answers into separate flags, so a caller can tell an outdated library
 * from missing settings.
 */
#include "startup_check.h"

#include "encoder_library.h"

namespace kem::encoder {

StartupCheck checkStartup(EncoderLibrary& library) {
    StartupCheck check;
    check.libraryOutdated = library.verVerif() < kMinimumLibraryVersion;
    check.settingsMissing = library.rdsIniFile() == 0;
    return check;
}

}  // namespace kem::encoder
