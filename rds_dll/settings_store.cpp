#include "settings_store.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <utility>

#include "files.h"
#include "ini_file.h"
#include "numbers.h"
#include "unique_handle.h"

namespace kem::rds {
namespace {

using text::quoteValue;
using text::unquoteValue;

namespace fs = std::filesystem;

// Past this another process's save (or a lock nobody releases) fails ours, the file unchanged.
constexpr std::chrono::milliseconds kLockWait{3000};
// A file written this recently may be written again without its time stamp moving (the
// file system keeps coarse times), so its parsed text is not reused until it is older.
constexpr std::chrono::seconds kSettledSeconds{2};

using platform::FileIdentity;
using platform::UniqueHandle;

// Our paths are UTF-8 on every system; std::filesystem takes a plain string in the system's
// narrow encoding, which on Windows is the ANSI code page.
fs::path pathOf(const std::string& utf8) {
    return fs::path(std::u8string(utf8.begin(), utf8.end()));
}
std::string utf8Of(const fs::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

// Whether the file's version is old enough that its time stamp would move with another write.
bool settled(const FileIdentity& identity) {
    using std::chrono::floor;
    using std::chrono::seconds;
    return floor<seconds>(identity.modified) + kSettledSeconds <
           floor<seconds>(std::chrono::system_clock::now());
}

// Whose file is read: the user's, or the machine's defaults, which every user reads and so must
// be the administrators' alone (platform::openMachineFile()).
enum class Reader : std::uint8_t { User, Machine };

// The parsed settings file of the last read or save, reused while the file is unchanged: the
// program reads the same file key by key, and a large file would otherwise be parsed per key.
struct ParsedFile {
    std::string path;
    Reader reader = Reader::User;
    FileIdentity identity;
    std::shared_ptr<const IniDocument> document;
    bool reusable = false;
};

std::mutex cacheMutex;
ParsedFile& cache() {
    static ParsedFile parsed;
    return parsed;
}

void remember(const std::string& path, Reader reader, const FileIdentity& identity,
              std::shared_ptr<const IniDocument> document, bool reusable) {
    const std::lock_guard guard(cacheMutex);
    cache() = ParsedFile{path, reader, identity, std::move(document), reusable};
}

struct FileText {
    std::string text;
    std::optional<FileIdentity> identity;  // none when there is no file
};

// The file's text; empty when there is no file, nullopt when it exists but can't be read
// or is no regular file (a FIFO would block the read for ever, a device never end).
std::optional<FileText> readWholeFile(const std::string& path, Reader reader) {
    const UniqueHandle fd = reader == Reader::Machine ? platform::openMachineFile(path)
                                                      : platform::openRegularFile(path);
    if (!fd.valid()) {
        if (errno == ENOENT)
            return FileText{};
        return std::nullopt;
    }
    std::optional<FileIdentity> identity = platform::fileIdentity(fd);
    if (!identity)
        return std::nullopt;
    std::optional<std::string> text = platform::readToEnd(fd);
    if (!text)
        return std::nullopt;
    return FileText{std::move(*text), identity};
}

// The parsed file at `target` (no link), from the cache while the file is unchanged; nullptr
// when it exists but can't be read.
std::shared_ptr<const IniDocument> parsedFile(const std::string& target,
                                              Reader reader = Reader::User) {
    if (const auto identity = platform::regularFileIdentity(target)) {
        const std::lock_guard guard(cacheMutex);
        const ParsedFile& parsed = cache();
        if (parsed.reusable && parsed.path == target && parsed.reader == reader &&
            parsed.identity == *identity)
            return parsed.document;
    }
    std::optional<FileText> file = readWholeFile(target, reader);
    if (!file)
        return nullptr;
    auto document = std::make_shared<const IniDocument>(file->text);
    if (file->identity)
        remember(target, reader, *file->identity, document, settled(*file->identity));
    return document;
}

// Whether anything (a file of any kind, a link) is at `path`.
bool exists(const std::string& path) {
    std::error_code error;
    return fs::symlink_status(pathOf(path), error).type() != fs::file_type::not_found;
}

// Temporary files that a save killed before its rename left beside the file. Called under the
// lock, when no other save can be writing one. Only the user's own regular files go: a link
// of that name is not followed (nor removed), and another user's file is not ours to remove.
void removeLeftTemporaries(const fs::path& target) {
    const std::string prefix = utf8Of(target.filename()) + platform::kReplacingInfix;
    std::error_code error;
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    for (const auto& entry : fs::directory_iterator(folder, error)) {
        const std::string name = utf8Of(entry.path().filename());
        // Six unique characters after the infix.
        if (name.size() != prefix.size() + 6 || !name.starts_with(prefix))
            continue;
        if (platform::isOwnRegularFile(utf8Of(entry.path())))
            fs::remove(entry.path(), error);
    }
}

}  // namespace

// A default file that another user could have written (planted before the administrators
// installed theirs, say) is passed over: every user would read what that user put in it.
std::optional<std::string> SettingsStore::existingDefault() const {
    for (const std::string& path : defaults_) {
        if (exists(path) && platform::openMachineFile(path).valid())
            return path;
    }
    return std::nullopt;
}

bool SettingsStore::isDefault(const std::string& target) const {
    return std::find(defaults_.begin(), defaults_.end(), target) != defaults_.end();
}

std::optional<std::string> SettingsStore::readTarget() const {
    std::optional<std::string> target = platform::trustedLinkTarget(path_);
    if (!target || exists(*target))
        return target;
    if (std::optional<std::string> fallback = existingDefault())
        return fallback;
    return target;
}

bool SettingsStore::readable() const {
    const std::optional<std::string> target = readTarget();
    if (target && isDefault(*target))
        return platform::openMachineFile(*target).valid();
    return target && platform::isReadableRegularFile(*target);
}

std::shared_ptr<const IniDocument> SettingsStore::load() const {
    static const auto empty = std::make_shared<const IniDocument>();
    const std::optional<std::string> target = readTarget();
    std::shared_ptr<const IniDocument> document =
        target ? parsedFile(*target, isDefault(*target) ? Reader::Machine : Reader::User) : nullptr;
    return document ? document : empty;
}

std::string SettingsStore::readString(std::int32_t key) const {
    const auto raw = load()->value(kStringsSection, std::to_string(key));
    return raw ? unquoteValue(*raw) : std::string();
}

std::int32_t SettingsStore::readNumber(std::int32_t key) const {
    const auto raw = load()->value(kNumbersSection, std::to_string(key));
    return raw ? text::readWholeNumber(unquoteValue(*raw)).value_or(0) : 0;
}

std::optional<std::string> SettingsStore::readRaw(std::string_view section,
                                                  std::string_view key) const {
    const auto raw = load()->value(section, key);
    if (!raw)
        return std::nullopt;
    return unquoteValue(*raw);
}

bool SettingsStore::saveString(std::int32_t key, std::string_view utf8) {
    return saveRaw(kStringsSection, std::to_string(key), quoteValue(utf8));
}

bool SettingsStore::saveNumber(std::int32_t key, std::int32_t value) {
    return saveRaw(kNumbersSection, std::to_string(key), std::to_string(value));
}

bool SettingsStore::saveRaw(std::string_view section, std::string_view key,
                            std::string_view rawValue) {
    const RawValue value{key, rawValue};
    return saveRaw(section, std::span(&value, 1));
}

bool SettingsStore::saveRaw(std::string_view section, std::span<const RawValue> values) {
    // Saves go to the file a link points at, so that a linked settings file stays linked.
    const std::optional<std::string> target = platform::trustedLinkTarget(path_);
    if (!target)
        return false;
    std::error_code error;
    if (const fs::path folder = pathOf(*target).parent_path(); !folder.empty()) {
        fs::create_directories(folder, error);
        if (error) {
            errno = error.value();
            return false;
        }
    }
    // The lock lives beside the file, not on it: the file itself is replaced by each
    // save, so a lock on it would guard an inode that is no longer the settings file.
    const UniqueHandle lock = platform::openRegularFile(
        *target + ".lock", {.access = platform::FileAccess::ReadWrite, .create = true});
    if (!lock.valid() || !platform::lockWithin(lock, kLockWait))
        return false;
    // Read, change and write under the lock, so that a save by another process
    // between our read and our write can't be lost.
    removeLeftTemporaries(*target);
    // A file that exists but can't be read is not replaced: that would lose its settings.
    std::shared_ptr<const IniDocument> current = parsedFile(*target);
    if (!current)
        return false;
    // The user's first save starts from the default file's settings, so that they stay; a
    // default file that can't be read gives none.
    if (!exists(*target)) {
        if (const std::optional<std::string> fallback = existingDefault()) {
            if (std::shared_ptr<const IniDocument> defaults =
                    parsedFile(*fallback, Reader::Machine))
                current = std::move(defaults);
        }
    }
    auto document = std::make_shared<IniDocument>(*current);
    for (const auto& [key, rawValue] : values)
        document->setValue(section, key, rawValue);
    FileIdentity written;
    if (!platform::replaceFileAtomically(*target, document->text(), platform::Durability::Synced,
                                         &written))
        return false;
    // The text just written is the file's text: once it has settled, reads needn't parse it
    // again.
    remember(*target, Reader::User, written, std::move(document), settled(written));
    return true;
}

}  // namespace kem::rds
