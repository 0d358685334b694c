// The settings file of the encoder library: numbered string and number settings
// in an INI file that a person can read and edit.
//
//   [Strings]            string settings, UTF-8, quoted
//   1="/dev/ttyUSB0"
//   [Numbers]            number settings
//   8=10
//   [Serial]             line settings of the encoder's port
//   Baud=9600
//
// Every save replaces the whole file atomically under an exclusive lock, so a
// kill mid-save leaves the old or the new file and two processes saving at once
// both land. Each read sees the file as it is now: the parsed file is reused only while its
// device, inode, size and time stamps are unchanged.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace kem::rds {

class IniDocument;

class SettingsStore {
public:
    explicit SettingsStore(std::string path) : path_(std::move(path)) {}

    [[nodiscard]] const std::string& path() const { return path_; }

    // True when the file exists and can be read.
    [[nodiscard]] bool readable() const;

    // String setting `key` as UTF-8; empty when absent.
    [[nodiscard]] std::string readString(std::int32_t key) const;
    // Number setting `key`; 0 when absent or not a whole number in 32 bits.
    [[nodiscard]] std::int32_t readNumber(std::int32_t key) const;
    // A value of another section, unquoted; nullopt when absent.
    [[nodiscard]] std::optional<std::string> readRaw(std::string_view section,
                                                     std::string_view key) const;

    // Each returns false, leaving the file as it was, when it can't be written (errno tells
    // why): among others when the path is a link of another user, is no regular file, or
    // another process held the lock for seconds.
    bool saveString(std::int32_t key, std::string_view utf8);
    bool saveNumber(std::int32_t key, std::int32_t value);
    bool saveRaw(std::string_view section, std::string_view key, std::string_view rawValue);

private:
    [[nodiscard]] std::shared_ptr<const IniDocument> load() const;

    std::string path_;
};

inline constexpr std::string_view kStringsSection = "Strings";
inline constexpr std::string_view kNumbersSection = "Numbers";
inline constexpr std::string_view kSerialSection = "Serial";

}  // namespace kem::rds
