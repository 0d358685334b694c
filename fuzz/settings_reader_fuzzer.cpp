// The settings file as the encoder library reads it, with any contents: string, number and line
// settings read from a real file, and what saving relies on: a value saved reads back as saved,
// and a save leaves every other setting as it read before.
//
// Input:
//   setting byte   bits 0-1: the section saved to (Strings, Numbers, Serial; 3 is Strings),
//                  bits 2-7: its key (a number key 0-9, or a [Serial] name)
//   length byte    then that many bytes: the value saved
//   the rest       the settings file
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz_input.h"
#include "ini_file.h"
#include "line_settings.h"
#include "numbers.h"
#include "settings_store.h"

namespace {

using kem::fuzz::fail;
using kem::fuzz::FuzzInput;
using kem::fuzz::printable;
using namespace kem::rds;
using kem::text::quoteValue;
using kem::text::unquoteValue;

constexpr std::array<std::string_view, 10> kNumberKeys{"0", "1", "2", "3", "4",
                                                       "5", "6", "7", "8", "9"};
constexpr std::array<std::string_view, 5> kSerialKeys{"Baud", "DataBits", "Parity", "StopBits",
                                                      "FlowControl"};

struct Setting {
    std::string_view section;
    std::string_view key;
};

// Every setting the checks look at.
constexpr std::array<Setting, 25> kProbes = [] {
    std::array<Setting, 25> probes{};
    std::size_t next = 0;
    for (const std::string_view key : kNumberKeys) {
        probes[next++] = {kStringsSection, key};
        probes[next++] = {kNumbersSection, key};
    }
    for (const std::string_view key : kSerialKeys)
        probes[next++] = {kSerialSection, key};
    return probes;
}();

// One settings file per process, rewritten for every input. Memory-backed when /dev/shm is
// there: saves sync the file, which on a disk would dominate the run.
std::string& settingsPath() {
    static std::string path;
    return path;
}

void removeSettingsFile() {
    ::unlink(settingsPath().c_str());
    ::unlink((settingsPath() + ".lock").c_str());
}

void makeSettingsFile() {
    const char* folder = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : std::getenv("TMPDIR");
    std::string path = std::string(folder ? folder : "/tmp") + "/kem-settings-fuzz-XXXXXX";
    const int fd = ::mkstemp(path.data());
    if (fd < 0)
        fail("cannot create a settings file in " + path);
    ::close(fd);
    settingsPath() = path;
    std::atexit(removeSettingsFile);
}

void writeSettingsFile(std::string_view text) {
    const int fd = ::open(settingsPath().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        fail("cannot write " + settingsPath() + ": " + std::strerror(errno));
    while (!text.empty()) {
        const ssize_t n = ::write(fd, text.data(), text.size());
        if (n <= 0)
            fail("cannot write " + settingsPath() + ": " + std::strerror(errno));
        text.remove_prefix(static_cast<std::size_t>(n));
    }
    ::close(fd);
}

std::string readSettingsFile() {
    std::string text;
    const int fd = ::open(settingsPath().c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        fail("cannot read " + settingsPath() + ": " + std::strerror(errno));
    char buffer[4096];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(n));
    ::close(fd);
    return text;
}

// A whole number as the file format defines it, computed another way: saturating, so that no
// digit string overflows.
std::optional<std::int32_t> expectedNumber(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ')
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    if (i == text.size())
        return std::nullopt;
    constexpr std::int64_t kBeyond = std::int64_t{1} << 32;
    std::int64_t magnitude = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9')
            return std::nullopt;
        magnitude = std::min(magnitude * 10 + (text[i] - '0'), kBeyond);
    }
    const std::int64_t value = negative ? -magnitude : magnitude;
    if (value < std::numeric_limits<std::int32_t>::min() ||
        value > std::numeric_limits<std::int32_t>::max())
        return std::nullopt;
    return static_cast<std::int32_t>(value);
}

void checkNumber(std::string_view text) {
    if (kem::text::readWholeNumber(text) != expectedNumber(text))
        fail("readWholeNumber(" + printable(text) + ") is wrong");
}

std::string describe(const Setting& s) {
    return "[" + std::string(s.section) + "] " + std::string(s.key);
}

bool sameKey(const Setting& a, const Setting& b) {
    return a.section == b.section && a.key == b.key;
}

// What the store reads from the file agrees with the text read in memory, and every value
// read is what its section's rules make of the raw text.
void checkReading(const SettingsStore& store, const IniDocument& document) {
    for (const Setting& probe : kProbes) {
        const std::optional<std::string> raw = document.value(probe.section, probe.key);
        const std::optional<std::string> unquoted =
            raw ? std::optional(unquoteValue(*raw)) : std::nullopt;
        if (raw) {
            checkNumber(*raw);
            checkNumber(*unquoted);
        }
        if (probe.section == kStringsSection) {
            const auto key = static_cast<std::int32_t>(probe.key[0] - '0');
            if (store.readString(key) != unquoted.value_or(""))
                fail("the string read from the file differs at " + describe(probe));
        } else if (probe.section == kNumbersSection) {
            const auto key = static_cast<std::int32_t>(probe.key[0] - '0');
            const std::int32_t expected = unquoted ? expectedNumber(*unquoted).value_or(0) : 0;
            if (store.readNumber(key) != expected)
                fail("the number read from the file differs at " + describe(probe));
        } else if (store.readRaw(probe.section, probe.key) != unquoted) {
            fail("the raw value read from the file differs at " + describe(probe));
        }
    }

    const LineSettings line = LineSettings::fromSettings(store);
    if (line.baud <= 0 || line.dataBits < 5 || line.dataBits > 8)
        fail("line settings out of range");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    makeSettingsFile();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzInput in(data, size);
    const std::uint8_t choice = in.byte();
    const std::string_view saved = in.bytes(in.byte());
    const std::string_view file = in.rest();

    const std::size_t sectionIndex = choice & 3;
    const std::size_t keyIndex = choice >> 2;
    const Setting target = sectionIndex == 2
                               ? Setting{kSerialSection, kSerialKeys[keyIndex % kSerialKeys.size()]}
                               : Setting{sectionIndex == 1 ? kNumbersSection : kStringsSection,
                                         kNumberKeys[keyIndex % kNumberKeys.size()]};

    // A quoted value is one line that unquotes to the text it was made from.
    const std::string quoted = quoteValue(saved);
    if (quoted.find_first_of("\r\n") != std::string::npos)
        fail("a quoted value spans lines: " + printable(quoted));
    if (unquoteValue(quoted) != saved)
        fail("quoting " + printable(saved) + " does not come back");

    writeSettingsFile(file);
    SettingsStore store(settingsPath());
    const IniDocument before(file);
    checkReading(store, before);

    // Save as the library does (read the file, change one value, write the whole text), then
    // read the file again.
    const std::int32_t key = target.key[0] - '0';
    std::string expected(saved);
    bool stored = false;
    if (target.section == kNumbersSection) {
        std::int32_t number = 0;
        if (!saved.empty())
            std::memcpy(&number, saved.data(), std::min(saved.size(), sizeof number));
        stored = store.saveNumber(key, number);
        expected = std::to_string(number);
        if (stored && store.readNumber(key) != number)
            fail("saved " + expected + " at " + describe(target) + ", read " +
                 std::to_string(store.readNumber(key)));
    } else if (target.section == kStringsSection) {
        stored = store.saveString(key, saved);
    } else {
        stored = store.saveRaw(target.section, target.key, quoted);
    }
    if (!stored)
        fail("saving " + describe(target) + " failed: " + std::strerror(errno));
    const std::optional<std::string> readBack = target.section == kStringsSection
                                                    ? store.readString(key)
                                                    : store.readRaw(target.section, target.key);
    if (readBack != expected) {
        fail("saved " + printable(expected) + " at " + describe(target) + ", read " +
             (readBack ? printable(*readBack) : std::string("nothing")));
    }
    // Every other setting reads as it did before the save.
    const IniDocument after(readSettingsFile());
    for (const Setting& probe : kProbes) {
        if (!sameKey(probe, target) &&
            after.value(probe.section, probe.key) != before.value(probe.section, probe.key))
            fail("saving " + describe(target) + " changed " + describe(probe));
    }
    return 0;
}
