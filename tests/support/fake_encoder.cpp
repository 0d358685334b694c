/*
 * Plays the far end of a serial line over a raw pseudo-terminal. A reader thread polls the master
 * end, stores what arrives and writes the one-byte answer when a byte counts as a query, while the
 * test's thread waits for, copies or clears the stored bytes. The mutex guards that byte list, and
 * an atomic flag ends the thread.
 */
#include "fake_encoder.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <stdexcept>

namespace kem::test {

FakeEncoder::FakeEncoder(char answer, Answers answers, const std::string& noise)
    : answer_(answer), answers_(answers) {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) {
        if (master_ >= 0)
            ::close(master_);
        throw std::runtime_error("no pseudo-terminal");
    }
    devicePath_ = ptsname(master_);
    // Held open, so that the master never sees a hang-up between the program's connections and
    // what it writes waits in the line for the next client.
    device_ = ::open(devicePath_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios raw{};
    tcgetattr(device_, &raw);
    // Raw mode comes before the noise, or the terminal would echo, translate or hold back bytes
    // until a newline.
    cfmakeraw(&raw);
    tcsetattr(device_, TCSANOW, &raw);
    if (!noise.empty()) {
        [[maybe_unused]] const ssize_t n = ::write(master_, noise.data(), noise.size());
    }
    // Started last, since run() uses the descriptors set up above.
    reader_ = std::thread([this] { run(); });
}

FakeEncoder::~FakeEncoder() {
    // The thread must have ended before the descriptors it polls are closed; its 20 ms poll
    // timeout bounds the wait.
    stop_ = true;
    reader_.join();
    ::close(device_);
    ::close(master_);
}

void FakeEncoder::reset() {
    std::lock_guard lock(mutex_);
    bytes_.clear();
}

FakeEncoder::Bytes FakeEncoder::received() {
    std::lock_guard lock(mutex_);
    return bytes_;
}

FakeEncoder::Bytes FakeEncoder::waitForBytes(std::size_t count, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        {
            std::lock_guard lock(mutex_);
            // After the deadline the result may hold fewer than count bytes.
            if (bytes_.size() >= count || std::chrono::steady_clock::now() > deadline)
                return bytes_;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

void FakeEncoder::run() {
    constexpr std::uint8_t kStatusQuery = 0x30;
    while (!stop_) {
        pollfd fd{master_, POLLIN, 0};
        if (poll(&fd, 1, 20) <= 0 || !(fd.revents & POLLIN))
            continue;
        std::uint8_t buffer[256];
        const ssize_t n = ::read(master_, buffer, sizeof buffer);
        if (n <= 0)
            continue;
        std::lock_guard lock(mutex_);
        for (ssize_t i = 0; i < n; ++i) {
            // Tested before the byte is stored: after a reset, 0x30 0x30 gets one answer with
            // kFirstByteAfterReset and two with kEveryQuery.
            const bool query =
                buffer[i] == kStatusQuery && (answers_ == Answers::kEveryQuery || bytes_.empty());
            if (query) {
                [[maybe_unused]] const ssize_t w = ::write(master_, &answer_, 1);
            }
            bytes_.push_back(buffer[i]);
        }
    }
}

}  // namespace kem::test
