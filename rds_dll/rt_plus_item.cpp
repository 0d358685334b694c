#include "rt_plus_item.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>

#include "settings_store.h"

namespace kem::rds {
namespace {

constexpr std::string_view kToggleKey = "Toggle";
constexpr std::string_view kItemKey = "Item";
// The last item stored once a text without one ended it.
constexpr std::string_view kNoItem = "none";

// FNV-1a, 64 bits: enough to tell one item from the last; nothing to guard against.
class Digest {
public:
    void add(std::uint8_t byte) {
        value_ ^= byte;
        value_ *= 0x100000001B3ULL;
    }
    [[nodiscard]] std::string hex() const {
        char text[17];
        std::snprintf(text, sizeof text, "%016llX", static_cast<unsigned long long>(value_));
        return text;
    }

private:
    std::uint64_t value_ = 0xCBF29CE484222325ULL;
};

std::string itemDigest(std::string_view text, const protocol::RtPlusTags& tags) {
    Digest digest;
    for (const protocol::RtPlusTag& tag : tags.tags) {
        digest.add(tag.contentType);
        digest.add(tag.start);
        digest.add(tag.length);
    }
    digest.add(tags.running ? 1 : 0);
    for (const char c : text)
        digest.add(static_cast<std::uint8_t>(c));
    return digest.hex();
}

}  // namespace

std::optional<protocol::RtPlusTags> itemEnded(SettingsStore& store) {
    const auto last = store.readRaw(kRadioTextPlusSection, kItemKey);
    if (!last || last->empty() || *last == kNoItem)
        return std::nullopt;
    protocol::RtPlusTags ended;
    ended.running = false;
    ended.toggle = store.readRaw(kRadioTextPlusSection, kToggleKey) != "1";
    const std::array<SettingsStore::RawValue, 2> values{
        SettingsStore::RawValue{kToggleKey, ended.toggle ? "1" : "0"},
        SettingsStore::RawValue{kItemKey, kNoItem}};
    store.saveRaw(kRadioTextPlusSection, values);
    return ended;
}

protocol::RtPlusTags withItemToggle(SettingsStore& store, std::string_view text,
                                    protocol::RtPlusTags tags) {
    const std::string item = itemDigest(text, tags);
    const bool lastToggle = store.readRaw(kRadioTextPlusSection, kToggleKey) == "1";
    if (store.readRaw(kRadioTextPlusSection, kItemKey) == item) {
        tags.toggle = lastToggle;
        return tags;
    }
    tags.toggle = !lastToggle;
    const std::array<SettingsStore::RawValue, 2> values{
        SettingsStore::RawValue{kToggleKey, tags.toggle ? "1" : "0"},
        SettingsStore::RawValue{kItemKey, item}};
    store.saveRaw(kRadioTextPlusSection, values);
    return tags;
}

}  // namespace kem::rds
