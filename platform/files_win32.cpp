// Files on Windows. A "link" here is a reparse point that names another file (a symbolic link, a
// junction, a mount point: IsReparseTagNameSurrogate); other reparse points, such as a cloud
// file's placeholder, are the file itself. Every open shares reading, writing and deleting, as
// POSIX opens do, so that a reader never stops a save from renaming over the file. Locks are
// LockFileEx's: a lock belongs to the handle that took it, and another handle, of this process
// or another, is refused it.
//
// What POSIX checks and Windows leaves to ACLs: no file is refused for its owner (EPERM is given
// only by openMachineFile(), whose file must be the administrators'; Windows has no sticky
// folders that others may write), and a folder's privacy is its ACL, which is not read (see
// privateFolderProblem()).

// <windows.h> before the headers that build on it.
// clang-format off
#include <windows.h>
// MinGW's sddl.h uses WINADVAPI without defining it (WIN32_LEAN_AND_MEAN leaves it out).
#include <apisetcconv.h>
#include <aclapi.h>
#include <sddl.h>
// clang-format on

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <cwctype>
#include <limits>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "files.h"
#include "win32_support.h"

namespace kem::platform {
namespace {

using win32::handleOf;
using win32::nativeOf;

constexpr int kUniqueNameTries = 100;
constexpr std::size_t kUniqueChars = 6;
constexpr std::chrono::milliseconds kLockPoll{10};
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// The whole file, as far as a lock can reach.
constexpr DWORD kLockAll = std::numeric_limits<DWORD>::max();

UniqueHandle failWith(int error) {
    errno = error;
    return {};
}

UniqueHandle failWithLastError() {
    win32::errnoFromLastError();
    return {};
}

// The path as UTF-16; none (errno EINVAL for bad UTF-8, ENOENT for an empty path).
std::optional<std::wstring> widePath(const std::string& path) {
    if (path.empty()) {
        errno = ENOENT;
        return std::nullopt;
    }
    return win32::wideOf(path);
}

bool isSeparator(wchar_t c) {
    return c == L'\\' || c == L'/';
}

bool equalsIgnoringCase(std::wstring_view a, std::wstring_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(),
                      [](wchar_t x, wchar_t y) { return std::towupper(x) == std::towupper(y); });
}

// Whether `path` names a device rather than a file: a path in the device namespace (\\.\COM1,
// \\?\GLOBALROOT\...), or one whose last part is a reserved DOS device name (COM1, NUL.txt,
// C:\folder\con), which Windows opens as the device. A device is not even opened: opening a
// serial port alone raises its modem lines.
bool namesDevice(std::wstring_view path) {
    if (path.size() >= 4 && isSeparator(path[0]) && isSeparator(path[1]) &&
        (path[2] == L'.' || path[2] == L'?') && isSeparator(path[3])) {
        // \\?\C:\... and \\?\UNC\server\... are files with long names; the rest are devices.
        const std::wstring_view rest = path.substr(4);
        const bool drive =
            rest.size() >= 3 && std::iswalpha(rest[0]) && rest[1] == L':' && isSeparator(rest[2]);
        const bool unc = rest.size() >= 4 && equalsIgnoringCase(rest.substr(0, 3), L"UNC") &&
                         isSeparator(rest[3]);
        return path[2] == L'.' || !(drive || unc);
    }
    const auto last = path.find_last_of(L"\\/:");
    std::wstring_view name = last == std::wstring_view::npos ? path : path.substr(last + 1);
    name = name.substr(0, name.find(L'.'));
    while (!name.empty() && name.back() == L' ')
        name.remove_suffix(1);
    static constexpr std::array<std::wstring_view, 6> kDevices{L"CON", L"PRN",    L"AUX",
                                                               L"NUL", L"CONIN$", L"CONOUT$"};
    for (const std::wstring_view device : kDevices) {
        if (equalsIgnoringCase(name, device))
            return true;
    }
    return name.size() == 4 &&
           (equalsIgnoringCase(name.substr(0, 3), L"COM") ||
            equalsIgnoringCase(name.substr(0, 3), L"LPT")) &&
           name[3] >= L'1' && name[3] <= L'9';
}

// What a handle is: its attributes, reparse tag and device type.
struct Kind {
    DWORD attributes = 0;
    DWORD reparseTag = 0;
    DWORD type = FILE_TYPE_UNKNOWN;

    [[nodiscard]] bool link() const {
        return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
               IsReparseTagNameSurrogate(reparseTag);
    }
    [[nodiscard]] bool folder() const { return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0; }
    [[nodiscard]] bool regular() const { return type == FILE_TYPE_DISK && !folder() && !link(); }
};

std::optional<Kind> kindOf(HANDLE handle) {
    Kind kind;
    kind.type = ::GetFileType(handle);
    FILE_ATTRIBUTE_TAG_INFO tag{};
    if (::GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tag, sizeof tag)) {
        kind.attributes = tag.FileAttributes;
        kind.reparseTag = tag.ReparseTag;
        return kind;
    }
    // Without the tag, every reparse point is taken for a link: refusing is the safe side.
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(handle, &info)) {
        win32::errnoFromLastError();
        return std::nullopt;
    }
    kind.attributes = info.dwFileAttributes;
    kind.reparseTag = IO_REPARSE_TAG_SYMLINK;
    return kind;
}

// A handle to the file, folder or link at `path` itself that can read its attributes and
// nothing else (no sharing conflict, no access to the data); none when there is nothing there.
UniqueHandle openItself(const std::wstring& path) {
    const HANDLE handle =
        ::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                      FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return failWithLastError();
    return UniqueHandle(nativeOf(handle));
}

// The kind of what is at `path` itself; none (errno says why, ENOENT when nothing) otherwise.
std::optional<Kind> kindAt(const std::wstring& path) {
    if (namesDevice(path)) {
        errno = EINVAL;
        return Kind{};
    }
    const UniqueHandle item = openItself(path);
    if (!item.valid())
        return std::nullopt;
    return kindOf(handleOf(item.get()));
}

// FILETIME and FILE_BASIC_INFO count 100 ns ticks since 1601-01-01 UTC.
FileIdentity::Time timeOf(std::int64_t ticks) {
    constexpr std::int64_t kTicksTo1970 = 116444736000000000;
    // Beyond what nanoseconds since 1970 hold in 64 bits (years 1678 to 2262).
    constexpr std::int64_t kMostTicks = std::numeric_limits<std::int64_t>::max() / 100;
    const std::int64_t since1970 = std::clamp(ticks - kTicksTo1970, -kMostTicks, kMostTicks);
    return FileIdentity::Time(std::chrono::nanoseconds(since1970 * 100));
}

FileIdentity::Time timeOf(const FILETIME& time) {
    return timeOf(static_cast<std::int64_t>(
        (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime));
}

std::uint64_t joined(DWORD high, DWORD low) {
    return (static_cast<std::uint64_t>(high) << 32) | low;
}

// The volume serial number and the file index name the file (on NTFS; ReFS's 128-bit ids are
// cut to their low 64 bits).
std::optional<FileIdentity> identityOf(HANDLE handle) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(handle, &info)) {
        win32::errnoFromLastError();
        return std::nullopt;
    }
    FileIdentity identity{info.dwVolumeSerialNumber,
                          joined(info.nFileIndexHigh, info.nFileIndexLow),
                          joined(info.nFileSizeHigh, info.nFileSizeLow),
                          timeOf(info.ftLastWriteTime), timeOf(info.ftLastWriteTime)};
    // The change time also moves with a rename or new attributes, as POSIX's ctime does.
    FILE_BASIC_INFO basic{};
    if (::GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic))
        identity.changed = timeOf(basic.ChangeTime.QuadPart);
    return identity;
}

// The user's security identifier as SDDL text ("S-1-5-21-..."); empty when the system won't say.
std::wstring userSid() {
    HANDLE token = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token))
        return {};
    const UniqueHandle owned(nativeOf(token));
    DWORD size = 0;
    ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    if (size == 0)
        return {};
    // DWORD elements keep the SID's alignment.
    std::vector<DWORD> buffer((size + sizeof(DWORD) - 1) / sizeof(DWORD));
    if (!::GetTokenInformation(token, TokenUser, buffer.data(), size, &size))
        return {};
    const auto* user = reinterpret_cast<const TOKEN_USER*>(buffer.data());
    LPWSTR text = nullptr;
    if (!::ConvertSidToStringSidW(user->User.Sid, &text))
        return {};
    std::wstring sid(text);
    ::LocalFree(text);
    return sid;
}

// Security for a new file or folder that the user alone may use (and SYSTEM, which backs it
// up), not inherited from its folder: NewFileMode::Private and makePrivateFolder().
class PrivateSecurity {
public:
    enum class For : bool { File, Folder };

    explicit PrivateSecurity(For what) {
        const std::wstring sid = userSid();
        if (sid.empty())
            return;
        // A folder's entries are inherited by what is made in it.
        const std::wstring inherit = what == For::Folder ? L"OICI" : L"";
        const std::wstring sddl =
            L"D:P(A;" + inherit + L";FA;;;" + sid + L")(A;" + inherit + L";FA;;;SY)";
        if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1,
                                                                    &descriptor_, nullptr))
            descriptor_ = nullptr;
        attributes_.nLength = sizeof attributes_;
        attributes_.lpSecurityDescriptor = descriptor_;
        attributes_.bInheritHandle = FALSE;
    }
    ~PrivateSecurity() { ::LocalFree(descriptor_); }
    PrivateSecurity(const PrivateSecurity&) = delete;
    PrivateSecurity& operator=(const PrivateSecurity&) = delete;

    // None when the user's identity could not be had (errno EACCES).
    [[nodiscard]] SECURITY_ATTRIBUTES* attributes() {
        if (!descriptor_)
            errno = EACCES;
        return descriptor_ ? &attributes_ : nullptr;
    }

private:
    PSECURITY_DESCRIPTOR descriptor_ = nullptr;
    SECURITY_ATTRIBUTES attributes_{};
};

DWORD desiredAccess(const FileOpening& how) {
    // Always: the checks after the open read the attributes.
    DWORD access = FILE_READ_ATTRIBUTES;
    if (how.access != FileAccess::Write)
        access |= GENERIC_READ;
    if (how.access != FileAccess::Read) {
        // Without FILE_WRITE_DATA every write goes to the end of the file, as with O_APPEND;
        // emptying the file first needs it, though.
        access |=
            how.append && !how.truncate ? (FILE_GENERIC_WRITE & ~FILE_WRITE_DATA) : GENERIC_WRITE;
    }
    return access;
}

bool sameFile(const FileIdentity& a, const FileIdentity& b) {
    return a.device == b.device && a.inode == b.inode;
}

// TrustedInstaller, the service that owns Windows' own files.
constexpr wchar_t kTrustedInstallerSid[] =
    L"S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464";

// The rights by which someone other than the administrators could make the file say what they
// want: write or append to it, give it another access list or owner, or delete it (and put
// another in its place); for a folder, add a file or a folder to it (the same bits as writing
// and appending) or remove what it holds.
constexpr ACCESS_MASK kWriteRights = FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_WRITE_EA |
                                     FILE_DELETE_CHILD | WRITE_DAC | WRITE_OWNER | DELETE |
                                     GENERIC_WRITE | GENERIC_ALL | MAXIMUM_ALLOWED;

struct LocalFreer {
    void operator()(void* memory) const { ::LocalFree(memory); }
};

bool isAdministrators(PSID sid) {
    static const std::unique_ptr<void, LocalFreer> trustedInstaller = [] {
        PSID converted = nullptr;
        if (!::ConvertStringSidToSidW(kTrustedInstallerSid, &converted))
            converted = nullptr;
        return std::unique_ptr<void, LocalFreer>(converted);
    }();
    return ::IsValidSid(sid) && (::IsWellKnownSid(sid, WinBuiltinAdministratorsSid) ||
                                 ::IsWellKnownSid(sid, WinLocalSystemSid) ||
                                 (trustedInstaller && ::EqualSid(sid, trustedInstaller.get())));
}

}  // namespace

bool win32::isMachineOwned(PSECURITY_DESCRIPTOR descriptor) {
    PSID owner = nullptr;
    BOOL defaulted = FALSE;
    if (!descriptor || !::GetSecurityDescriptorOwner(descriptor, &owner, &defaulted) || !owner ||
        !isAdministrators(owner))
        return false;
    BOOL present = FALSE;
    PACL dacl = nullptr;
    // No DACL at all lets everyone do everything.
    if (!::GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted) || !present || !dacl)
        return false;
    ACL_SIZE_INFORMATION size{};
    if (!::GetAclInformation(dacl, &size, sizeof size, AclSizeInformation))
        return false;
    for (DWORD index = 0; index < size.AceCount; ++index) {
        void* entry = nullptr;
        if (!::GetAce(dacl, index, &entry))
            return false;
        const auto* header = static_cast<const ACE_HEADER*>(entry);
        // An entry for what is made in the file's place (a folder's) does not apply to it; a
        // denial only takes rights away.
        if ((header->AceFlags & INHERIT_ONLY_ACE) != 0)
            continue;
        switch (header->AceType) {
            case ACCESS_DENIED_ACE_TYPE:
            case ACCESS_DENIED_CALLBACK_ACE_TYPE:
            case ACCESS_DENIED_OBJECT_ACE_TYPE:
            case ACCESS_DENIED_CALLBACK_OBJECT_ACE_TYPE:
            case SYSTEM_AUDIT_ACE_TYPE:
            case SYSTEM_ALARM_ACE_TYPE:
                continue;
            case ACCESS_ALLOWED_ACE_TYPE:
            case ACCESS_ALLOWED_CALLBACK_ACE_TYPE: {
                // Both keep the mask and then the SID where ACCESS_ALLOWED_ACE has them.
                const auto* allowed = static_cast<const ACCESS_ALLOWED_ACE*>(entry);
                if ((allowed->Mask & kWriteRights) == 0)
                    continue;
                auto* sid = const_cast<DWORD*>(&allowed->SidStart);
                // OWNER RIGHTS is the owner, already known to be the administrators.
                if (isAdministrators(sid) || ::IsWellKnownSid(sid, WinCreatorOwnerRightsSid))
                    continue;
                return false;
            }
            default:
                // An entry this check can't read the trustee of: if it may grant a right to
                // write, it is taken for one that does.
                return false;
        }
    }
    return true;
}

UniqueHandle openMachineFile(const std::string& path) {
    const std::optional<std::wstring> wide = widePath(path);
    if (!wide)
        return {};
    // Not even a placeholder that openRegularFile() would read through: its handler decides
    // what the data are.
    if (const std::optional<Kind> kind = kindAt(*wide);
        kind && (kind->attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
        return failWith(ELOOP);
    UniqueHandle file = openRegularFile(path);
    if (!file.valid())
        return file;
    const HANDLE handle = handleOf(file.get());
    // Judged on the handle that is read: a file put at the path since is not the one judged.
    const std::optional<Kind> kind = kindOf(handle);
    if (!kind)
        return {};
    if ((kind->attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
        return failWith(ELOOP);
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    const DWORD status = ::GetSecurityInfo(handle, SE_FILE_OBJECT,
                                           OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                                           nullptr, nullptr, nullptr, nullptr, &descriptor);
    const std::unique_ptr<void, LocalFreer> owned(descriptor);
    if (status != ERROR_SUCCESS) {
        errno = win32::errnoOf(status);
        return {};
    }
    if (!win32::isMachineOwned(descriptor))
        return failWith(EPERM);
    return file;
}

UniqueHandle openRegularFile(const std::string& path, const FileOpening& how) {
    const std::optional<std::wstring> wide = widePath(path);
    if (!wide)
        return {};
    if (namesDevice(*wide))
        return failWith(EINVAL);
    // What is there now, before an open that might act on it: a folder would open only with
    // FILE_FLAG_BACKUP_SEMANTICS, and its refusal must say EINVAL, not EACCES.
    if (const UniqueHandle before = openItself(*wide); before.valid()) {
        const std::optional<Kind> kind = kindOf(handleOf(before.get()));
        if (!kind)
            return {};
        if (kind->link())
            return failWith(ELOOP);
        if (!kind->regular())
            return failWith(EINVAL);
    }

    std::optional<PrivateSecurity> privateSecurity;
    SECURITY_ATTRIBUTES* security = nullptr;  // null: the handle is not inherited
    if (how.create && how.mode == NewFileMode::Private) {
        privateSecurity.emplace(PrivateSecurity::For::File);
        security = privateSecurity->attributes();
        if (!security)
            return {};
    }
    const DWORD access = desiredAccess(how);
    const DWORD disposition = how.create ? OPEN_ALWAYS : OPEN_EXISTING;
    const HANDLE handle =
        ::CreateFileW(wide->c_str(), access, kShareAll, security, disposition,
                      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return failWithLastError();
    UniqueHandle file(nativeOf(handle));

    // Checked again on the handle: something else may have been put there since.
    const std::optional<Kind> kind = kindOf(handle);
    if (!kind)
        return {};
    if (kind->link())
        return failWith(ELOOP);
    if (!kind->regular())
        return failWith(EINVAL);
    if ((kind->attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        // A reparse point that is no link (a cloud placeholder): the open above reached the
        // point, not the data. Opened again through its handler, it must be the same file.
        const std::optional<FileIdentity> point = identityOf(handle);
        const HANDLE through = ::CreateFileW(wide->c_str(), access, kShareAll, nullptr,
                                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (through == INVALID_HANDLE_VALUE)
            return failWithLastError();
        file = UniqueHandle(nativeOf(through));
        const std::optional<FileIdentity> data = identityOf(through);
        if (!point || !data || !sameFile(*point, *data))
            return failWith(ELOOP);
    }
    if (how.truncate) {
        FILE_END_OF_FILE_INFO end{};
        if (!::SetFileInformationByHandle(handleOf(file.get()), FileEndOfFileInfo, &end,
                                          sizeof end))
            return failWithLastError();
    }
    return file;
}

std::optional<std::string> readToEnd(const UniqueHandle& file) {
    std::string text;
    char buffer[65536];
    for (;;) {
        DWORD got = 0;
        if (!::ReadFile(handleOf(file.get()), buffer, sizeof buffer, &got, nullptr)) {
            // A pipe's writer that closed is its end.
            if (::GetLastError() == ERROR_BROKEN_PIPE)
                return text;
            win32::errnoFromLastError();
            return std::nullopt;
        }
        if (got == 0)
            return text;
        text.append(buffer, got);
    }
}

bool isReadableRegularFile(const std::string& path) {
    return openRegularFile(path).valid();
}

bool isOwnRegularFile(const std::string& path) {
    return regularFileIdentity(path).has_value();
}

std::optional<FileIdentity> regularFileIdentity(const std::string& path) {
    const std::optional<std::wstring> wide = widePath(path);
    if (!wide || namesDevice(*wide))
        return std::nullopt;
    const UniqueHandle item = openItself(*wide);
    if (!item.valid())
        return std::nullopt;
    const std::optional<Kind> kind = kindOf(handleOf(item.get()));
    if (!kind || !kind->regular())
        return std::nullopt;
    return identityOf(handleOf(item.get()));
}

std::optional<FileIdentity> fileIdentity(const UniqueHandle& file) {
    return identityOf(handleOf(file.get()));
}

// A link's target could be a file another user chose, and Windows gives no owner to compare as
// the POSIX rule does: no link is followed. Its refusal says ELOOP, as openRegularFile() does
// for a link, so that a message reads "it is a symbolic link or junction, which is not
// followed".
std::optional<std::string> trustedLinkTarget(const std::string& path) {
    const std::optional<std::wstring> wide = widePath(path);
    if (!wide)
        return path;  // an open of it will say what is wrong
    const std::optional<Kind> kind = kindAt(*wide);
    if (kind && kind->link()) {
        errno = ELOOP;
        return std::nullopt;
    }
    return path;
}

std::string openFailure(int error) {
    switch (error) {
        case ELOOP:
            return "it is a symbolic link or junction, which is not followed";
        case EINVAL:
            return "it is not a regular file";
        case EPERM:
            return "it belongs to another user and lies in a folder that others may write";
        case EWOULDBLOCK:
            return "another program holds its lock";
        default:
            return std::strerror(error);
    }
}

namespace {

// Creates a new file named `base` followed by six unique characters, which it appends to
// `base`; the handle may read, write and be flushed. CREATE_NEW never opens an existing file or
// a link planted at the name.
UniqueHandle createUniqueFile(std::string& base, Durability durability) {
    static constexpr char kChars[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::uniform_int_distribution<std::size_t> pick(0, sizeof kChars - 2);
    std::minstd_rand fallback(
        static_cast<std::uint32_t>(::GetTickCount64() ^ ::GetCurrentProcessId()));
    std::optional<std::random_device> random;
    try {
        random.emplace();
    } catch (const std::exception&) {
        // A pseudo-random name is unique enough: CREATE_NEW refuses a taken one.
    }
    const DWORD flags =
        FILE_ATTRIBUTE_NORMAL | (durability == Durability::Synced ? FILE_FLAG_WRITE_THROUGH : 0);
    for (int attempt = 0; attempt < kUniqueNameTries; ++attempt) {
        std::string name = base;
        for (std::size_t i = 0; i < kUniqueChars; ++i)
            name += kChars[random ? pick(*random) : pick(fallback)];
        const std::optional<std::wstring> wide = win32::wideOf(name);
        if (!wide)
            return {};
        const HANDLE handle = ::CreateFileW(wide->c_str(), GENERIC_READ | GENERIC_WRITE,
                                            FILE_SHARE_READ, nullptr, CREATE_NEW, flags, nullptr);
        if (handle != INVALID_HANDLE_VALUE) {
            base = std::move(name);
            return UniqueHandle(nativeOf(handle));
        }
        const DWORD error = ::GetLastError();
        if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS)
            return failWith(win32::errnoOf(error));
    }
    return failWith(EEXIST);
}

}  // namespace

bool replaceFileAtomically(const std::string& path, std::string_view content, Durability durability,
                           FileIdentity* written) {
    const std::optional<std::wstring> wide = widePath(path);
    if (!wide)
        return false;
    if (namesDevice(*wide)) {
        errno = EINVAL;
        return false;
    }
    // The file is replaced by name, so what is at the name is looked at first: a link would
    // be replaced by a file (and a link of another user's making could be there to see that
    // happen), a folder can't be.
    bool oldFile = true;
    DWORD oldAttributes = 0;
    if (const std::optional<Kind> kind = kindAt(*wide); kind) {
        oldAttributes = kind->attributes;
        if (kind->link()) {
            errno = ELOOP;
            return false;
        }
        if (kind->folder()) {
            errno = EISDIR;
            return false;
        }
        if (!kind->regular()) {
            errno = EINVAL;
            return false;
        }
    } else if (errno == ENOENT) {
        oldFile = false;
    }

    std::string temp = path + kReplacingInfix;
    UniqueHandle file = createUniqueFile(temp, durability);
    if (!file.valid())
        return false;
    const std::wstring wideTemp = *win32::wideOf(temp);
    const auto fail = [&wideTemp] {
        const int saved = errno;
        ::DeleteFileW(wideTemp.c_str());
        errno = saved;
        return false;
    };
    // ReplaceFileW keeps the old file's attributes (hidden, not indexed) on Windows, and Wine's
    // does not: they are given to the new file first.
    constexpr DWORD kKeptAttributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                      FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
    if ((oldAttributes & kKeptAttributes) != 0) {
        FILE_BASIC_INFO basic{};  // times of 0 are left as they are
        basic.FileAttributes = oldAttributes & kKeptAttributes;
        ::SetFileInformationByHandle(handleOf(file.get()), FileBasicInfo, &basic, sizeof basic);
    }
    if (!writeAll(file.get(), content))
        return fail();
    if (durability == Durability::Synced && !::FlushFileBuffers(handleOf(file.get()))) {
        win32::errnoFromLastError();
        return fail();
    }
    const std::optional<FileIdentity> made = identityOf(handleOf(file.get()));
    // Closed before the rename: the rename needs the file that no handle without
    // FILE_SHARE_DELETE holds.
    if (!::CloseHandle(handleOf(file.release()))) {
        win32::errnoFromLastError();
        return fail();
    }
    if (!made)
        return fail();

    // ReplaceFileW gives the new file the old one's ACL and attributes; a first file, which
    // has none to keep, is renamed into place.
    const DWORD moveFlags =
        MOVEFILE_REPLACE_EXISTING | (durability == Durability::Synced ? MOVEFILE_WRITE_THROUGH : 0);
    bool replaced = false;
    if (oldFile) {
        replaced = ::ReplaceFileW(wide->c_str(), wideTemp.c_str(), nullptr,
                                  REPLACEFILE_IGNORE_MERGE_ERRORS | REPLACEFILE_IGNORE_ACL_ERRORS,
                                  nullptr, nullptr) != 0;
        // The old file went away since it was looked at.
        if (!replaced && ::GetLastError() == ERROR_FILE_NOT_FOUND)
            replaced = ::MoveFileExW(wideTemp.c_str(), wide->c_str(), moveFlags) != 0;
    } else {
        replaced = ::MoveFileExW(wideTemp.c_str(), wide->c_str(), moveFlags) != 0;
    }
    if (!replaced) {
        win32::errnoFromLastError();
        return fail();
    }
    if (written) {
        // The rename changes the file's change time: its identity is taken again. The caller
        // holds the lock that keeps another save from replacing it in between.
        const UniqueHandle now = openItself(*wide);
        std::optional<FileIdentity> after =
            now.valid() ? identityOf(handleOf(now.get())) : std::nullopt;
        *written = after ? *after : *made;
    }
    return true;
}

bool lockWithin(const UniqueHandle& file, std::chrono::milliseconds bound) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    for (;;) {
        OVERLAPPED whole{};
        if (::LockFileEx(handleOf(file.get()), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY,
                         0, kLockAll, kLockAll, &whole))
            return true;
        const DWORD error = ::GetLastError();
        if (error != ERROR_LOCK_VIOLATION && error != ERROR_IO_PENDING) {
            errno = win32::errnoOf(error);
            return false;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            errno = EWOULDBLOCK;
            return false;
        }
        std::this_thread::sleep_for(kLockPoll);
    }
}

bool isLockHeld(const std::string& path) {
    const UniqueHandle file = openRegularFile(path);
    if (!file.valid())
        return false;
    OVERLAPPED whole{};
    if (::LockFileEx(handleOf(file.get()), LOCKFILE_FAIL_IMMEDIATELY, 0, kLockAll, kLockAll,
                     &whole)) {
        OVERLAPPED same{};
        ::UnlockFileEx(handleOf(file.get()), 0, kLockAll, kLockAll, &same);
        return false;
    }
    const DWORD error = ::GetLastError();
    return error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING;
}

std::string privateFileProblem(const UniqueHandle&) {
    return {};
}

// Checked: a real folder, not a link (a junction could lead anywhere). Not checked: its owner
// and ACL. A folder in the user's profile (%LOCALAPPDATA%) is the user's alone by the ACL it
// inherits, and one that makePrivateFolder() makes gets an ACL for the user alone.
std::string privateFolderProblem(const std::string& path) {
    const std::optional<std::wstring> wide = widePath(path);
    if (!wide)
        return path + " is not a valid path";
    const std::optional<Kind> kind = kindAt(*wide);
    if (!kind)
        return path + " is missing";
    if (kind->link())
        return path + " is a link, not a folder of its own";
    if (!kind->folder() || kind->type != FILE_TYPE_DISK)
        return path + " is not a folder";
    return {};
}

std::string makePrivateFolder(const std::string& path) {
    const std::optional<std::wstring> wide = widePath(path);
    if (!wide)
        return path + " is not a valid path";
    PrivateSecurity security(PrivateSecurity::For::Folder);
    SECURITY_ATTRIBUTES* attributes = security.attributes();
    if (!attributes)
        return "cannot make " + path + ": the user's identity is unknown";
    if (!::CreateDirectoryW(wide->c_str(), attributes) &&
        ::GetLastError() != ERROR_ALREADY_EXISTS) {
        win32::errnoFromLastError();
        return "cannot make " + path + ": " + std::string(std::strerror(errno));
    }
    return privateFolderProblem(path);
}

}  // namespace kem::platform
