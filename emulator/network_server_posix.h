// The emulator served over the network: a TCP port that takes one client at a time (a new
// connection replaces the one before, so that a client that vanished without closing can't
// lock the encoder away), or a UDP port that answers the sender of each frame. Neither ever
// waits for a client: answers a client doesn't read are dropped.
#pragma once

#include <sys/socket.h>

#include <memory>

#include "listen_address.h"
#include "transport_posix.h"
#include "unique_handle.h"

namespace kem::emulator {

using platform::formatListenAddress;
using platform::ListenAddress;
using platform::NetworkProtocol;
using platform::parseListenAddress;

class NetworkTransport : public Transport {
public:
    // The address it listens on, with the port the system chose when 0 was asked.
    [[nodiscard]] const ListenAddress& bound() const { return bound_; }
    // It listens on a loopback address only, so no other machine reaches it.
    [[nodiscard]] bool loopback() const { return loopback_; }

protected:
    NetworkTransport(platform::UniqueHandle socket, ListenAddress bound, bool loopback)
        : socket_(std::move(socket)), bound_(std::move(bound)), loopback_(loopback) {}

    platform::UniqueHandle socket_;
    ListenAddress bound_;
    bool loopback_;
};

// The longest answer sent over UDP: an ASCII line of the longest value (kMaxLineLength, 255
// characters) and its CR LF, which also holds any UECP answer to a request. A bound keeps a
// datagram with a made-up sender from drawing much to that address; longer answers are asked
// for over TCP or a serial line.
inline constexpr std::size_t kMaxUdpAnswerBytes = 258;

// Binds and listens on `address`. Throws std::system_error, or std::runtime_error when the
// host can't be resolved.
[[nodiscard]] std::unique_ptr<NetworkTransport> listenOn(const ListenAddress& address);

}  // namespace kem::emulator
