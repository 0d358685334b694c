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
//
// While the user has no settings file, a system-wide default file (the first of `defaults`
// that exists, links followed: it is the administrator's) is read in its place and counts as
// present. It is only ever read: the first save writes the user's file, with the defaults'
// settings and the saved one.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kem::text {
class IniDocument;
}  // namespace kem::text

namespace kem::rds {

using text::IniDocument;

class SettingsStore {
public:
    explicit SettingsStore(std::string path, std::vector<std::string> defaults = {})
        : path_(std::move(path)), defaults_(std::move(defaults)) {}

    [[nodiscard]] const std::string& path() const { return path_; }

    // True when the file (or, while there is none, a default file that only the administrators
    // can have written) exists and can be read.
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
    // Several values of one section in one save: all land, or none.
    using RawValue = std::pair<std::string_view, std::string_view>;  // key, raw value
    bool saveRaw(std::string_view section, std::span<const RawValue> values);

private:
    [[nodiscard]] std::shared_ptr<const IniDocument> load() const;
    // The file that reads come from: the user's file (its link followed when trusted) when it
    // exists, else the first default file that only the administrators can have written, else
    // the user's file; nothing for an untrusted link.
    [[nodiscard]] std::optional<std::string> readTarget() const;
    // The first default file that only the administrators can have written
    // (platform::openMachineFile()); another user's is passed over.
    [[nodiscard]] std::optional<std::string> existingDefault() const;
    // Whether `target` is one of the default files, read as the machine's.
    [[nodiscard]] bool isDefault(const std::string& target) const;

    std::string path_;
    std::vector<std::string> defaults_;
};

inline constexpr std::string_view kStringsSection = "Strings";
inline constexpr std::string_view kNumbersSection = "Numbers";
inline constexpr std::string_view kSerialSection = "Serial";

}  // namespace kem::rds
