// The symbolic link through which clients find the emulator's port.
#pragma once

#include <string>

#include "unique_handle.h"

namespace kem::emulator {

class PortLink {
public:
    // Points `path` at `target`, creating missing folders (mode 0700: the link leads to a port
    // that only its user should write to) and replacing an existing link, as a killed emulator
    // leaves one behind. Holds the lock emulatorLockPath(path) (paths.h) until destroyed, which
    // tells clients that the link is live. The platform's default folder must be private to the
    // user (files.h, makePrivateFolder): another user may have made /tmp/kem_rds-<uid> first.
    // Throws std::system_error, or std::runtime_error when `path` is something other than a
    // link, the lock is held by another emulator, or the default folder is not private.
    PortLink(std::string path, std::string target);
    // Removes the link unless another emulator has taken its place since.
    ~PortLink();
    PortLink(const PortLink&) = delete;
    PortLink& operator=(const PortLink&) = delete;

    [[nodiscard]] const std::string& path() const { return path_; }

private:
    platform::UniqueHandle lock_;
    std::string path_;
    std::string target_;
};

}  // namespace kem::emulator
