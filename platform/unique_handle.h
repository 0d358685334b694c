// The one owner of an operating system handle (a file descriptor on POSIX; a HANDLE or a SOCKET
// on Windows), and a write that puts all its bytes.
#pragma once

#include <cstdint>
#include <string_view>
#include <utility>

namespace kem::platform {

#if defined(_WIN32)
// HANDLE and SOCKET are both pointer-sized; INVALID_HANDLE_VALUE and INVALID_SOCKET both have
// every bit set.
using NativeHandle = std::uintptr_t;
inline constexpr NativeHandle kNoHandle = ~NativeHandle{0};
#else
using NativeHandle = int;
inline constexpr NativeHandle kNoHandle = -1;
#endif

// Windows closes a socket with another call than a file; POSIX closes both alike.
enum class HandleKind : std::uint8_t { File, Socket };

// Closes `handle` of `kind`, leaving errno as it was; kNoHandle is left alone.
void closeHandle(NativeHandle handle, HandleKind kind) noexcept;

class UniqueHandle {
public:
    UniqueHandle() = default;
    explicit UniqueHandle(NativeHandle handle, HandleKind kind = HandleKind::File)
        : handle_(handle), kind_(kind) {}
    ~UniqueHandle() { reset(); }
    UniqueHandle(UniqueHandle&& other) noexcept
        : handle_(std::exchange(other.handle_, kNoHandle)), kind_(other.kind_) {}
    UniqueHandle& operator=(UniqueHandle&& other) noexcept {
        if (this != &other) {
            reset();
            handle_ = std::exchange(other.handle_, kNoHandle);
            kind_ = other.kind_;
        }
        return *this;
    }
    UniqueHandle(const UniqueHandle&) = delete;
    UniqueHandle& operator=(const UniqueHandle&) = delete;

    [[nodiscard]] NativeHandle get() const { return handle_; }
    [[nodiscard]] bool valid() const { return handle_ != kNoHandle; }
    // Gives the handle up without closing it, for a caller that must see the close's result.
    [[nodiscard]] NativeHandle release() { return std::exchange(handle_, kNoHandle); }

private:
    void reset() noexcept {
        closeHandle(handle_, kind_);
        handle_ = kNoHandle;
    }

    NativeHandle handle_ = kNoHandle;
    HandleKind kind_ = HandleKind::File;
};

// Writes all of `data`, going on after a signal interrupts; false when a write fails (errno says
// why).
bool writeAll(NativeHandle handle, std::string_view data);

}  // namespace kem::platform
