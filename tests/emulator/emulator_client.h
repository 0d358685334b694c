// A client of the emulator for its tests: its pseudo-terminal opened raw, or a socket connected
// to the address of its ready line; reads UECP frames, single bytes or the ASCII set's lines.
#pragma once

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "uecp_frame.h"
#include "uecp_message.h"

namespace kem::test {

using namespace std::chrono_literals;

// A client of the emulator: a pseudo-terminal opened raw, or a socket connected to the
// address of its ready line ("tcp://HOST:PORT", "udp://[HOST]:PORT").
class Client {
public:
    // `receiveBuffer`: the socket's receive buffer in bytes, set before it connects (0: the
    // system's).
    explicit Client(const std::string& where, int receiveBuffer = 0) {
        if (where.starts_with("/")) {
            fd_ = ::open(where.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
            if (fd_ < 0)
                throw std::runtime_error("cannot open " + where);
            termios settings{};
            tcgetattr(fd_, &settings);
            cfmakeraw(&settings);
            tcsetattr(fd_, TCSANOW, &settings);
            return;
        }
        const bool tcp = where.starts_with("tcp://");
        std::string rest = where.substr(6);
        const auto colon = rest.rfind(':');
        std::string host = rest.substr(0, colon);
        if (host.starts_with("["))
            host = host.substr(1, host.size() - 2);
        const std::string port = rest.substr(colon + 1);
        addrinfo hints{};
        hints.ai_socktype = tcp ? SOCK_STREAM : SOCK_DGRAM;
        hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
        addrinfo* found = nullptr;
        if (getaddrinfo(host.c_str(), port.c_str(), &hints, &found) != 0)
            throw std::runtime_error("cannot resolve " + where);
        fd_ = ::socket(found->ai_family, found->ai_socktype | SOCK_CLOEXEC, 0);
        if (receiveBuffer > 0)
            setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
        const int connected = ::connect(fd_, found->ai_addr, found->ai_addrlen);
        freeaddrinfo(found);
        if (fd_ < 0 || connected != 0)
            throw std::runtime_error("cannot connect to " + where);
    }
    ~Client() { ::close(fd_); }
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    void send(std::string_view text) const {
        ASSERT_EQ(::write(fd_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    }
    void send(const uecp::Bytes& bytes) const {
        ASSERT_EQ(::write(fd_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }

    // Writes what the socket takes now, without waiting; the count written.
    [[nodiscard]] std::size_t sendSome(const uecp::Bytes& bytes) const {
        const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
        return n > 0 ? static_cast<std::size_t>(n) : 0;
    }

    // The next frame the emulator sends, or nothing after `timeout`.
    std::optional<uecp::ReadResult> readFrame(std::chrono::milliseconds timeout) {
        const auto end = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            if (!pending_.empty()) {
                const uecp::ReadResult read = pending_.front();
                pending_.erase(pending_.begin());
                return read;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                end - std::chrono::steady_clock::now());
            pollfd p{fd_, POLLIN, 0};
            if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) != 1)
                return std::nullopt;
            std::uint8_t buffer[512];
            const ssize_t n = ::read(fd_, buffer, sizeof buffer);
            if (n <= 0)
                return std::nullopt;
            for (const uecp::ReadResult& read : reader_.feed(std::span(buffer, n)))
                pending_.push_back(read);
        }
    }

    // The acknowledgement of the next frame: code and SQC.
    std::optional<std::pair<unsigned, unsigned>> readAcknowledgement(
        std::chrono::milliseconds timeout = 3000ms) {
        const std::optional<uecp::ReadResult> read = readFrame(timeout);
        if (!read || !read->ok())
            return std::nullopt;
        const auto elements = uecp::parseMessage(read->frame.message);
        if (!elements || elements->size() != 1)
            return std::nullopt;
        const auto ack = uecp::decodeAcknowledgement(elements->front());
        if (!ack)
            return std::nullopt;
        return std::pair<unsigned, unsigned>(
            ack->code, ack->positive() ? read->frame.sequence : ack->sequence);
    }

    // What each read takes, until `count` bytes came or `timeout` passed: over UDP each piece
    // is a datagram; over a pseudo-terminal or TCP, what had arrived when the read ran.
    std::vector<std::string> readPieces(std::size_t count, std::chrono::milliseconds timeout) {
        std::vector<std::string> pieces;
        std::size_t total = 0;
        const auto end = std::chrono::steady_clock::now() + timeout;
        while (total < count) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                end - std::chrono::steady_clock::now());
            pollfd p{fd_, POLLIN, 0};
            if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) != 1)
                break;
            char buffer[512];
            const ssize_t n = ::read(fd_, buffer, sizeof buffer);
            if (n <= 0)
                break;
            pieces.emplace_back(buffer, static_cast<std::size_t>(n));
            total += static_cast<std::size_t>(n);
        }
        return pieces;
    }

    std::optional<std::uint8_t> readByte(std::chrono::milliseconds timeout) const {
        pollfd p{fd_, POLLIN, 0};
        std::uint8_t byte = 0;
        if (::poll(&p, 1, static_cast<int>(timeout.count())) != 1 || ::read(fd_, &byte, 1) != 1)
            return std::nullopt;
        return byte;
    }

    // The next line the emulator sends (CR LF, CR or LF ends it; empty lines are passed over),
    // or nothing after `timeout`.
    std::optional<std::string> readLine(std::chrono::milliseconds timeout = 3000ms) {
        const auto end = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            const auto at = text_.find_first_of("\r\n");
            if (at != std::string::npos) {
                std::string line = text_.substr(0, at);
                text_.erase(0, at + 1);
                if (!line.empty())
                    return line;
                continue;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                end - std::chrono::steady_clock::now());
            pollfd p{fd_, POLLIN, 0};
            if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) != 1)
                return std::nullopt;
            char buffer[512];
            const ssize_t n = ::read(fd_, buffer, sizeof buffer);
            if (n <= 0)
                return std::nullopt;
            text_.append(buffer, static_cast<std::size_t>(n));
        }
    }

private:
    std::string text_;  // lines read in part
    int fd_ = -1;
    uecp::FrameReader reader_;
    std::vector<uecp::ReadResult> pending_;
};

}  // namespace kem::test
