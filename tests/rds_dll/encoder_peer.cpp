#include "encoder_peer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>

#include "byte_protocol.h"
#include "uecp_message.h"

namespace kem::test {
namespace {

using Clock = std::chrono::steady_clock;

int loopbackSocket(int type, std::uint16_t& port) {
    const int fd = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0)
        throw std::runtime_error("no loopback socket");
    port = ntohs(address.sin_port);
    return fd;
}

}  // namespace

EncoderPeer::EncoderPeer(PeerWire wire, PeerBehaviour behaviour)
    : wire_(wire), behaviour_(behaviour) {
    switch (wire) {
        case PeerWire::Pty: {
            master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
            if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0)
                throw std::runtime_error("no pseudo-terminal");
            ptyPath_ = ::ptsname(master_);
            slave_ = ::open(ptyPath_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
            termios raw{};
            ::tcgetattr(slave_, &raw);
            ::cfmakeraw(&raw);
            ::tcsetattr(slave_, TCSANOW, &raw);
            ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
            break;
        }
        case PeerWire::Tcp:
            listener_ = loopbackSocket(SOCK_STREAM, portNumber_);
            if (::listen(listener_, 4) != 0)
                throw std::runtime_error("listen failed");
            break;
        case PeerWire::Udp:
            client_ = loopbackSocket(SOCK_DGRAM, portNumber_);
            break;
    }
    thread_ = std::thread([this] { run(); });
}

EncoderPeer::~EncoderPeer() {
    stop_ = true;
    thread_.join();
    for (const int fd : {master_, slave_, listener_, client_})
        if (fd >= 0)
            ::close(fd);
}

std::string EncoderPeer::port() const {
    switch (wire_) {
        case PeerWire::Pty:
            return ptyPath_;
        case PeerWire::Tcp:
            return "tcp://127.0.0.1:" + std::to_string(portNumber_);
        case PeerWire::Udp:
            return "udp://127.0.0.1:" + std::to_string(portNumber_);
    }
    return {};
}

void EncoderPeer::setBehaviour(const PeerBehaviour& behaviour) {
    std::lock_guard lock(mutex_);
    behaviour_ = behaviour;
}

void EncoderPeer::reset() {
    std::lock_guard lock(mutex_);
    received_.clear();
    reader_.reset();
    kemDataDue_ = 0;
    asciiLine_.clear();
}

std::vector<std::uint8_t> EncoderPeer::bytes(std::size_t count) {
    const auto deadline = Clock::now() + std::chrono::seconds(2);
    for (;;) {
        {
            std::lock_guard lock(mutex_);
            if (received_.size() >= count || Clock::now() > deadline)
                return received_;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

std::vector<uecp::ReadResult> EncoderPeer::frames(std::size_t count) {
    const auto deadline = Clock::now() + std::chrono::seconds(2);
    for (;;) {
        std::vector<std::uint8_t> copy;
        {
            std::lock_guard lock(mutex_);
            copy = received_;
        }
        uecp::FrameReader reader;
        auto results = reader.feed(copy);
        if (results.size() >= count || Clock::now() > deadline)
            return results;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

std::vector<std::string> EncoderPeer::lines(std::size_t count) {
    const auto deadline = Clock::now() + std::chrono::seconds(2);
    for (;;) {
        std::vector<std::string> found;
        {
            std::lock_guard lock(mutex_);
            std::string line;
            for (const std::uint8_t byte : received_) {
                if (byte == '\r') {
                    found.push_back(line);
                    line.clear();
                } else {
                    line.push_back(static_cast<char>(byte));
                }
            }
        }
        if (found.size() >= count || Clock::now() > deadline)
            return found;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

bool EncoderPeer::waitForHangUp() {
    const auto deadline = Clock::now() + std::chrono::seconds(2);
    while (hangUps_ == 0 && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return hangUps_ > 0;
}

void EncoderPeer::run() {
    const uecp::Bytes flood(4096, 'R');
    std::uint8_t buffer[4096];
    while (!stop_) {
        bool flooding = false;
        bool hangUp = false;
        {
            std::lock_guard lock(mutex_);
            flooding = behaviour_.flood;
            hangUp = behaviour_.hangUpOnAccept;
        }
        pollfd fds[2]{};
        nfds_t count = 0;
        const int data = wire_ == PeerWire::Pty ? master_ : client_;
        if (listener_ >= 0)
            fds[count++] = pollfd{listener_, POLLIN, 0};
        if (data >= 0)
            fds[count++] = pollfd{data, static_cast<short>(POLLIN | (flooding ? POLLOUT : 0)), 0};
        if (::poll(fds, count, 20) <= 0)
            continue;
        for (nfds_t i = 0; i < count; ++i) {
            if (fds[i].fd == listener_ && (fds[i].revents & POLLIN)) {
                const int accepted = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
                if (accepted >= 0 && hangUp) {
                    ::close(accepted);
                    ++hangUps_;
                } else if (accepted >= 0) {
                    if (client_ >= 0)
                        ::close(client_);
                    client_ = accepted;
                    ::fcntl(client_, F_SETFL, ::fcntl(client_, F_GETFL) | O_NONBLOCK);
                    std::lock_guard lock(mutex_);
                    reader_.reset();
                    kemDataDue_ = 0;
                }
                continue;
            }
            if (fds[i].revents & POLLIN) {
                sockaddr_storage from{};
                socklen_t fromSize = sizeof from;
                const bool datagram = wire_ == PeerWire::Udp;
                const ssize_t n = datagram
                                      ? ::recvfrom(fds[i].fd, buffer, sizeof buffer, 0,
                                                   reinterpret_cast<sockaddr*>(&from), &fromSize)
                                      : ::read(fds[i].fd, buffer, sizeof buffer);
                if (n == 0 && wire_ == PeerWire::Tcp) {
                    ::close(client_);
                    client_ = -1;
                    break;
                }
                if (n > 0)
                    take(fds[i].fd, buffer, static_cast<std::size_t>(n), datagram ? &from : nullptr,
                         fromSize);
            }
            if (flooding && (fds[i].revents & POLLOUT))
                send(fds[i].fd, flood);
        }
    }
}

void EncoderPeer::take(int fd, const std::uint8_t* data, std::size_t size, const void* from,
                       unsigned fromSize) {
    struct Answer {
        uecp::Bytes bytes;
        bool late = false;
        std::chrono::milliseconds lateBy{0};
    };
    std::vector<Answer> answers;
    PeerBehaviour behaviour;
    {
        std::lock_guard lock(mutex_);
        behaviour = behaviour_;
        if (behaviour.ascii) {
            received_.insert(received_.end(), data, data + size);
            for (std::size_t i = 0; i < size; ++i) {
                if (data[i] != '\r') {
                    asciiLine_.push_back(static_cast<char>(data[i]));
                    continue;
                }
                std::string reply = behaviour.asciiEcho ? asciiLine_ + "\r\n" : std::string();
                const std::string name = asciiLine_.substr(0, asciiLine_.find('='));
                if (const auto before = behaviour.asciiBefore.find(name);
                    before != behaviour.asciiBefore.end())
                    reply += before->second + "\r\n";
                if (asciiLine_.find('=') == std::string::npos && !asciiLine_.starts_with('*')) {
                    const auto value = behaviour.asciiValues.find(name);
                    if (behaviour.asciiNamed)
                        reply += name + "=";
                    reply +=
                        value != behaviour.asciiValues.end() ? value->second : behaviour.asciiValue;
                    reply += "\r\n";
                } else if (const auto answer = behaviour.asciiAnswers.find(name);
                           answer != behaviour.asciiAnswers.end()) {
                    reply += std::string(1, answer->second) + "\r\n";
                } else if (behaviour.asciiAnswer != 0) {
                    reply += std::string(1, behaviour.asciiAnswer) + "\r\n";
                }
                asciiLine_.clear();
                const bool late = !behaviour.asciiLate.empty() && name == behaviour.asciiLate;
                answers.push_back(
                    {uecp::Bytes(reply.begin(), reply.end()), late, behaviour.asciiLateBy});
            }
        }
        for (std::size_t i = 0; i < size && !behaviour.ascii; ++i) {
            if (kemDataDue_ == -1) {
                kemDataDue_ = data[i];
            } else if (kemDataDue_ > 0) {
                --kemDataDue_;
            } else if (data[i] == 0x30 && behaviour.statusAnswer != 0) {
                answers.push_back({uecp::Bytes{static_cast<std::uint8_t>(behaviour.statusAnswer)}});
            } else if (data[i] == protocol::byte(protocol::Command::Text)) {
                kemDataDue_ = -1;
            } else {
                kemDataDue_ = static_cast<int>(protocol::dataLength(data[i]).value_or(0));
            }
        }
        // A flooding peer keeps no record, so that the test's memory is the library's.
        if (!behaviour.flood && !behaviour.ascii)
            received_.insert(received_.end(), data, data + size);
        for (const auto& result : reader_.feed(std::span(data, size))) {
            if (!result.ok() || behaviour.ack == AckMode::Silent || behaviour.ascii)
                continue;
            const auto& message = result.frame.message;
            uecp::MessageElement reply;
            bool late = false;
            if (behaviour.answerRequests && !message.empty() &&
                message[0] == uecp::code(uecp::Element::Request)) {
                const auto asked = message.size() > 2 ? behaviour.elementAnswers.find(message[2])
                                                      : behaviour.elementAnswers.end();
                reply = asked != behaviour.elementAnswers.end()
                            ? asked->second
                            : uecp::communicationModeElement(uecp::CommunicationMode::OnRequest);
            } else if (result.frame.sequence == 0) {
                continue;
            } else if (behaviour.ack == AckMode::Negative) {
                reply =
                    uecp::acknowledgementElement({behaviour.negativeCode, result.frame.sequence});
            } else {
                reply = uecp::acknowledgementElement({0, 0});
                late = behaviour.ack == AckMode::Late;
            }
            const uecp::Frame answer{behaviour.answerAddress.value_or(result.frame.address),
                                     behaviour.answerSequence.value_or(result.frame.sequence),
                                     uecp::message(std::span(&reply, 1))};
            answers.push_back({uecp::encodeFrame(answer), late, behaviour.lateBy});
        }
    }
    for (const Answer& reply : answers) {
        if (reply.late)
            std::this_thread::sleep_for(reply.lateBy);
        if (!behaviour.ascii || behaviour.asciiPieces == AsciiPieces::Whole) {
            answer(fd, reply.bytes, from, fromSize);
            continue;
        }
        // Each piece its own write (its own datagram over UDP), the gap between them.
        std::size_t start = 0;
        for (std::size_t i = 0; i < reply.bytes.size(); ++i) {
            const bool crBeforeLf =
                reply.bytes[i] == '\r' && i + 1 < reply.bytes.size() && reply.bytes[i + 1] == '\n';
            const bool last = i + 1 == reply.bytes.size();
            if (!last && behaviour.asciiPieces == AsciiPieces::CrApartFromLf && !crBeforeLf)
                continue;
            answer(fd,
                   uecp::Bytes(reply.bytes.begin() + static_cast<std::ptrdiff_t>(start),
                               reply.bytes.begin() + static_cast<std::ptrdiff_t>(i + 1)),
                   from, fromSize);
            start = i + 1;
            if (!last)
                std::this_thread::sleep_for(behaviour.asciiGap);
        }
    }
}

ssize_t EncoderPeer::send(int fd, std::span<const std::uint8_t> bytes) const {
    // A pseudo-terminal takes write(); a socket takes send(), without SIGPIPE.
    return wire_ == PeerWire::Tcp ? ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL)
                                  : ::write(fd, bytes.data(), bytes.size());
}

void EncoderPeer::answer(int fd, const uecp::Bytes& bytes, const void* to, unsigned toSize) {
    if (to) {
        ::sendto(fd, bytes.data(), bytes.size(), 0, static_cast<const sockaddr*>(to), toSize);
        return;
    }
    // An answer goes whole, as an encoder's would, though a flood may have filled the line: the
    // rest waits for room, a second at most.
    std::span<const std::uint8_t> left(bytes);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (!left.empty() && std::chrono::steady_clock::now() < until) {
        const ssize_t n = send(fd, left);
        if (n > 0) {
            left = left.subspan(static_cast<std::size_t>(n));
        } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
            return;
        } else {
            pollfd room{fd, POLLOUT, 0};
            ::poll(&room, 1, 20);
        }
    }
}

}  // namespace kem::test
