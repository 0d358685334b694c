// POSIX file descriptors: the one class that owns one, and a write that puts all its bytes.
#pragma once

#include <unistd.h>

#include <string_view>
#include <utility>

namespace kem::platform {

class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    ~UniqueFd() { reset(); }
    UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other) {
            reset();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    [[nodiscard]] int get() const { return fd_; }
    [[nodiscard]] bool valid() const { return fd_ >= 0; }
    // Gives the descriptor up without closing it, for a caller that must see close's result.
    [[nodiscard]] int release() { return std::exchange(fd_, -1); }

private:
    void reset() {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }

    int fd_ = -1;
};

// Writes all of `data`, going on after a signal interrupts; false when a write fails (errno says
// why).
bool writeAll(int fd, std::string_view data);

}  // namespace kem::platform
