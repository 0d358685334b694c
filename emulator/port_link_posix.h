// The symbolic link through which clients find the emulator's port.
#pragma once

#include <string>

namespace kem::emulator {

class PortLink {
public:
    // Points `path` at `target`, creating missing folders (mode 0700: the link leads to a port
    // that only its user should write to) and replacing an existing link, as a killed emulator
    // leaves one behind. Throws std::system_error, or std::runtime_error when `path` is
    // something other than a link.
    PortLink(std::string path, std::string target);
    // Removes the link unless another emulator has taken its place since.
    ~PortLink();
    PortLink(const PortLink&) = delete;
    PortLink& operator=(const PortLink&) = delete;

    [[nodiscard]] const std::string& path() const { return path_; }

private:
    std::string path_;
    std::string target_;
};

}  // namespace kem::emulator
