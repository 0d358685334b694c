// Preloaded into the emulator by the ALSA tests: every frame the emulator hands ALSA's library
// (snd_pcm_writei) is also appended to the file KEM_ALSA_TAP names, and then goes on to the real
// library, which plays it to the test configuration's null device at that device's pace. The
// emulator refuses ALSA devices that write files themselves, so the test reads the frames here.
#include <alsa/asoundlib.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

namespace {

using WriteFrames = snd_pcm_sframes_t (*)(snd_pcm_t*, const void*, snd_pcm_uframes_t);

void appendToTap(const void* data, std::size_t size) {
    const char* path = std::getenv("KEM_ALSA_TAP");
    if (!path || size == 0)
        return;
    static const int fd = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    const auto* bytes = static_cast<const char*>(data);
    while (fd >= 0 && size > 0) {
        const ssize_t n = ::write(fd, bytes, size);
        if (n <= 0)
            std::abort();
        bytes += n;
        size -= static_cast<std::size_t>(n);
    }
}

}  // namespace

// Built with hidden symbols by default: this one must be seen to stand in for the library's.
extern "C" __attribute__((visibility("default"))) snd_pcm_sframes_t snd_pcm_writei(
    snd_pcm_t* pcm, const void* buffer, snd_pcm_uframes_t size) {
    static const auto real = reinterpret_cast<WriteFrames>(::dlsym(RTLD_NEXT, "snd_pcm_writei"));
    const snd_pcm_sframes_t written = real(pcm, buffer, size);
    if (written > 0)
        appendToTap(buffer, static_cast<std::size_t>(snd_pcm_frames_to_bytes(pcm, written)));
    return written;
}
