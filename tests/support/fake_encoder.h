// An encoder played by the test itself: a pseudo-terminal whose far end records every byte the
// program sends and answers the status query (0x30), for tests that check the exact bytes on
// the wire or an encoder that misbehaves in a way the emulator doesn't offer.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kem::test {

class FakeEncoder {
public:
    using Bytes = std::vector<std::uint8_t>;

    enum class Answers : std::uint8_t {
        // Only a query that is the first byte since reset(): a 0x30 among a command's data
        // bytes is no query.
        kFirstByteAfterReset,
        // Every 0x30 that arrives.
        kEveryQuery,
    };

    // Opens the pseudo-terminal, puts `noise` on the line for the next client to find (an
    // encoder that talked before it was asked), and starts answering with `answer`. Throws
    // std::runtime_error when no pseudo-terminal can be had.
    explicit FakeEncoder(char answer = 'R', Answers answers = Answers::kFirstByteAfterReset,
                         const std::string& noise = {});
    ~FakeEncoder();
    FakeEncoder(const FakeEncoder&) = delete;
    FakeEncoder& operator=(const FakeEncoder&) = delete;

    // The device the program opens as its port.
    [[nodiscard]] const std::string& path() const { return devicePath_; }

    // Forgets the bytes received so far.
    void reset();
    // The bytes received since reset().
    [[nodiscard]] Bytes received();
    // The bytes received since reset(), once `count` have come or `timeout` passed.
    [[nodiscard]] Bytes waitForBytes(std::size_t count,
                                     std::chrono::milliseconds timeout = std::chrono::seconds(2));

private:
    void run();

    char answer_;
    Answers answers_;
    int master_ = -1;
    int device_ = -1;
    std::string devicePath_;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    Bytes bytes_;
    std::thread reader_;
};

}  // namespace kem::test
