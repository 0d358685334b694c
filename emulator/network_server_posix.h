// The emulator served over the network: a TCP port that takes one client at a time (a new
// connection replaces the one before, so that a client that vanished without closing can't
// lock the encoder away), or a UDP port that answers whoever sent the last datagram.
#pragma once

#include <sys/socket.h>

#include <memory>

#include "listen_address.h"
#include "transport_posix.h"
#include "unique_handle.h"

namespace kem::emulator {

class NetworkTransport : public Transport {
public:
    // The address it listens on, with the port the system chose when 0 was asked.
    [[nodiscard]] const ListenAddress& bound() const { return bound_; }

protected:
    explicit NetworkTransport(platform::UniqueHandle socket, ListenAddress bound)
        : socket_(std::move(socket)), bound_(std::move(bound)) {}

    platform::UniqueHandle socket_;
    ListenAddress bound_;
};

// Binds and listens on `address`. Throws std::system_error, or std::runtime_error when the
// host can't be resolved.
[[nodiscard]] std::unique_ptr<NetworkTransport> listenOn(const ListenAddress& address);

}  // namespace kem::emulator
