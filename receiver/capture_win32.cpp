// On Windows the receiver takes WAV files and standard input only: a sound card's capture
// is not built here (use a WAV recording or pipe the samples in).
#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <stdexcept>

#include "capture.h"

namespace kem::receiver {

std::unique_ptr<SampleSource> openCapture(const std::string& device, std::uint32_t) {
    throw std::runtime_error("alsa:" + device +
                             ": sound card capture exists only on Linux; give a WAV file or - "
                             "for samples on standard input");
}

void binaryStandardInput() {
    _setmode(_fileno(stdin), _O_BINARY);
}

}  // namespace kem::receiver
