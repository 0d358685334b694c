// A fuzzer's input read as a row of small decisions. Bytes are taken from the front in the order
// a target reads them, so a seed can be written by hand; an exhausted input reads as zeros, so
// every input is a complete run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace kem::fuzz {

class FuzzInput {
public:
    FuzzInput(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    [[nodiscard]] bool empty() const { return offset_ >= size_; }

    std::uint8_t byte() { return empty() ? 0 : data_[offset_++]; }

    // Up to `count` bytes, fewer at the end of the input.
    std::string_view bytes(std::size_t count) {
        const std::size_t available = size_ - offset_;
        const std::size_t taken = count < available ? count : available;
        const std::string_view out(reinterpret_cast<const char*>(data_) + offset_, taken);
        offset_ += taken;
        return out;
    }

    std::string_view rest() { return bytes(size_ - offset_); }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t offset_ = 0;
};

// A broken rule: abort, so that libFuzzer keeps the input and prints the stack.
[[noreturn]] inline void fail(const std::string& what) {
    std::fprintf(stderr, "\nrule broken: %s\n", what.c_str());
    std::abort();
}

// Bytes as "\xHH" for the bytes outside printable ASCII, for failure messages.
[[nodiscard]] inline std::string printable(std::string_view bytes) {
    std::string out = "\"";
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7F && c != '"' && c != '\\') {
            out += c;
        } else {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\x%02X", byte);
            out += escape;
        }
    }
    return out + "\"";
}

}  // namespace kem::fuzz
