// The pseudo-terminal on Linux: ptsname_r() and an exclusive-use flag cleared with TIOCNXCL.
#include <fcntl.h>
#include <sys/ioctl.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

#include "pty_posix.h"

namespace kem::emulator {
namespace {

[[noreturn]] void throwErrno(const char* what) {
    throw std::system_error(errno, std::generic_category(), what);
}

platform::UniqueHandle openMaster() {
    platform::UniqueHandle master(posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!master.valid())
        throwErrno("posix_openpt");
    if (grantpt(master.get()) != 0)
        throwErrno("grantpt");
    if (unlockpt(master.get()) != 0)
        throwErrno("unlockpt");
    const int flags = fcntl(master.get(), F_GETFL);
    if (flags < 0 || fcntl(master.get(), F_SETFL, flags | O_NONBLOCK) != 0)
        throwErrno("fcntl O_NONBLOCK");
    return master;
}

std::string slaveName(int master) {
    char name[256];
    if (const int error = ptsname_r(master, name, sizeof name); error != 0)
        throw std::system_error(error, std::generic_category(), "ptsname_r");
    return name;
}

}  // namespace

PseudoTerminal::PseudoTerminal()
    : master_(openMaster()),
      slavePath_(slaveName(master_.get())),
      slave_(::open(slavePath_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC)) {
    if (!slave_.valid())
        throwErrno("open pseudo-terminal slave");
    if (tcgetattr(slave_.get(), &raw_) != 0)
        throwErrno("tcgetattr");
    // Raw: nothing echoed back to the sender, no byte translated or held back for editing.
    cfmakeraw(&raw_);
    cfsetispeed(&raw_, B9600);
    cfsetospeed(&raw_, B9600);
    raw_.c_cflag |= CLOCAL | CREAD;
    raw_.c_cc[VMIN] = 1;
    raw_.c_cc[VTIME] = 0;
    if (tcsetattr(slave_.get(), TCSANOW, &raw_) != 0)
        throwErrno("tcsetattr");
}

void PseudoTerminal::resetSlave() const {
    // Best effort: a failure leaves the port as the client left it, which is no reason to stop.
    ::ioctl(slave_.get(), TIOCNXCL);
    tcsetattr(slave_.get(), TCSANOW, &raw_);
}

}  // namespace kem::emulator
