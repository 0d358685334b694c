// The byte-wise writes of the library's own protocol (RDSWrByte: a command byte, then its data
// byte; the clock command 52 with its two date bytes, which RDSTime completes) gathered for the
// protocols whose commands carry a setting whole (UECP, ASCII).
#pragma once

#include <cstdint>
#include <optional>

#include "byte_protocol.h"

namespace kem::rds {

class BytePairs {
public:
    struct Pair {
        protocol::Command command;
        std::uint8_t data;
    };

    // Takes one byte: the pair once a command's data byte came; nothing for a command byte, a
    // date byte, the on-air command 60 and bytes that are no command.
    std::optional<Pair> take(std::uint8_t value) {
        if (dateBytesWanted_ > 0) {
            dateWord_ = static_cast<std::uint16_t>((dateWord_ << 8) | value);
            --dateBytesWanted_;
            dateComplete_ = dateBytesWanted_ == 0;
            return std::nullopt;
        }
        if (pendingCommand_) {
            const auto command = static_cast<protocol::Command>(*pendingCommand_);
            pendingCommand_.reset();
            return Pair{command, value};
        }
        if (static_cast<protocol::Command>(value) == protocol::Command::Clock) {
            dateBytesWanted_ = 2;
            dateComplete_ = false;
            dateWord_ = 0;
        } else if (protocol::dataLength(value) == 1) {
            pendingCommand_ = value;
        }
        return std::nullopt;
    }

    // The clock command's date word once its two bytes came, for RDSTime; each date goes once.
    std::optional<std::uint16_t> takeDateWord() {
        if (!dateComplete_)
            return std::nullopt;
        dateComplete_ = false;
        return dateWord_;
    }

private:
    std::optional<std::uint8_t> pendingCommand_;  // a command byte waiting for its data byte
    int dateBytesWanted_ = 0;
    std::uint16_t dateWord_ = 0;
    bool dateComplete_ = false;
};

}  // namespace kem::rds
