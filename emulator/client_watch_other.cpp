// Platforms without a way to see a pseudo-terminal's slave being closed: nothing is watched.
#include "client_watch.h"

namespace kem::emulator {

ClientWatch::ClientWatch(const std::string&) {}

bool ClientWatch::takeCloses() {
    return false;
}

}  // namespace kem::emulator
