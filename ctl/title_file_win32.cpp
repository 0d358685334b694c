// The title file on Windows. Paths are UTF-8, as everywhere in the program, and are widened for
// the system. The folder is watched with ReadDirectoryChangesW; no reparse point at the file's
// path is followed (openRegularFile refuses it), and the folder's access control list stands in
// for the POSIX mode bits.
#include <windows.h>

// After <windows.h>, whose types it uses.
#include <aclapi.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <memory>
#include <system_error>

#include "files.h"
#include "title_file.h"
#include "title_resend.h"
#include "unique_handle.h"

namespace kem::ctl {
namespace {

using Clock = std::chrono::steady_clock;
using platform::UniqueHandle;

HANDLE asHandle(platform::NativeHandle handle) {
    return reinterpret_cast<HANDLE>(handle);
}

std::wstring wide(const std::string& utf8) {
    if (utf8.empty())
        return {};
    const int size =
        ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(std::max(size, 0)), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), size);
    return out;
}

std::string narrow(std::wstring_view text) {
    if (text.empty())
        return {};
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                           nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(std::max(size, 0)), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size,
                          nullptr, nullptr);
    return out;
}

// The system's words for a Windows error, in UTF-8, without the closing period and line end.
std::string systemErrorText(DWORD error) {
    wchar_t* buffer = nullptr;
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, error, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::wstring text = length > 0 ? std::wstring(buffer, length) : std::wstring();
    ::LocalFree(buffer);
    while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L'.' ||
                             text.back() == L' '))
        text.pop_back();
    if (text.empty())
        return "Windows error " + std::to_string(error);
    return narrow(text);
}

// The folder and the name of the file within it; either slash separates, and a drive's root
// keeps its backslash ("C:\title.txt" -> "C:\", "title.txt").
std::pair<std::string, std::string> splitPath(const std::string& path) {
    const auto slash = path.find_last_of("\\/");
    if (slash == std::string::npos) {
        if (path.size() >= 2 && path[1] == ':')
            return {path.substr(0, 2), path.substr(2)};
        return {".", path};
    }
    const bool root = slash == 0 || (slash == 2 && path[1] == ':');
    return {path.substr(0, root ? slash + 1 : slash), path.substr(slash + 1)};
}

// The groups that stand for every user of the machine.
constexpr std::array<WELL_KNOWN_SID_TYPE, 3> kEveryUser{
    {WinWorldSid, WinAuthenticatedUserSid, WinBuiltinUsersSid}};

// Who may replace any file in a folder: the right to add files and the right to delete any of
// its children, or the rights over the folder's own permissions or owner, which give both.
// That is the Windows form of a folder every user may write without the sticky bit.
constexpr ACCESS_MASK kReplaceAnyFile = FILE_ADD_FILE | FILE_DELETE_CHILD;
constexpr ACCESS_MASK kTakeOver = WRITE_DAC | WRITE_OWNER;

// The rights that the folder's list gives to one of kEveryUser, generic rights mapped; a right
// denied to one of them is taken away. ACEs that only pass to the folder's children don't
// count. Nothing when the list can't be read.
std::optional<ACCESS_MASK> everyUserRights(const std::wstring& folder) {
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (::GetNamedSecurityInfoW(folder.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                                nullptr, &dacl, nullptr, &descriptor) != ERROR_SUCCESS)
        return std::nullopt;
    const std::unique_ptr<void, decltype(&::LocalFree)> owned(descriptor, &::LocalFree);
    if (!dacl)
        return ACCESS_MASK{GENERIC_ALL};  // a null list grants everything to everybody

    std::array<std::array<BYTE, SECURITY_MAX_SID_SIZE>, kEveryUser.size()> sids{};
    for (std::size_t i = 0; i < kEveryUser.size(); ++i) {
        DWORD size = SECURITY_MAX_SID_SIZE;
        if (!::CreateWellKnownSid(kEveryUser[i], nullptr, sids[i].data(), &size))
            return std::nullopt;
    }
    GENERIC_MAPPING mapping{FILE_GENERIC_READ, FILE_GENERIC_WRITE, FILE_GENERIC_EXECUTE,
                            FILE_ALL_ACCESS};
    ACCESS_MASK allowed = 0;
    ACCESS_MASK denied = 0;
    for (DWORD i = 0; i < dacl->AceCount; ++i) {
        void* entry = nullptr;
        if (!::GetAce(dacl, i, &entry))
            continue;
        const auto* header = static_cast<const ACE_HEADER*>(entry);
        if (header->AceFlags & INHERIT_ONLY_ACE)
            continue;
        // Allowed and denied ACEs share this layout: header, mask, then the SID.
        if (header->AceType != ACCESS_ALLOWED_ACE_TYPE && header->AceType != ACCESS_DENIED_ACE_TYPE)
            continue;
        const auto* ace = static_cast<const ACCESS_ALLOWED_ACE*>(entry);
        PSID sid = const_cast<DWORD*>(&ace->SidStart);
        const bool everyUser = std::any_of(sids.begin(), sids.end(), [sid](auto& known) {
            return ::EqualSid(sid, known.data()) != FALSE;
        });
        if (!everyUser)
            continue;
        ACCESS_MASK mask = ace->Mask;
        ::MapGenericMask(&mask, &mapping);
        (header->AceType == ACCESS_DENIED_ACE_TYPE ? denied : allowed) |= mask;
    }
    return allowed & ~denied;
}

// Where the folder that `path` named when the watch started is; a rename or a new folder at the
// path changes it.
struct FolderIdentity {
    DWORD volume = 0;
    DWORD indexHigh = 0;
    DWORD indexLow = 0;
    bool operator==(const FolderIdentity&) const = default;
};

std::optional<FolderIdentity> identityOf(HANDLE handle) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(handle, &info))
        return std::nullopt;
    return FolderIdentity{info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow};
}

// What happens to names in the folder and to the files' content and attributes.
constexpr DWORD kFolderEvents = FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_LAST_WRITE |
                                FILE_NOTIFY_CHANGE_SIZE | FILE_NOTIFY_CHANGE_ATTRIBUTES |
                                FILE_NOTIFY_CHANGE_CREATION | FILE_NOTIFY_CHANGE_SECURITY;

class FolderWatch {
public:
    FolderWatch(std::string folder, const std::string& name)
        : folder_(std::move(folder)), folderW_(wide(folder_)), name_(wide(name)) {}
    ~FolderWatch() { stop(false); }
    FolderWatch(const FolderWatch&) = delete;
    FolderWatch& operator=(const FolderWatch&) = delete;

    [[nodiscard]] HANDLE event() const { return pending_->overlapped.hEvent; }
    [[nodiscard]] bool watching() const { return folderHandle_.valid(); }
    [[nodiscard]] const std::string& folder() const { return folder_; }

    // Starts watching the folder; the text says why not.
    std::optional<std::string> start() {
        HANDLE handle = ::CreateFileW(folderW_.c_str(), FILE_LIST_DIRECTORY,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OVERLAPPED, nullptr);
        if (handle == INVALID_HANDLE_VALUE)
            return systemErrorText(::GetLastError());
        folderHandle_ = UniqueHandle(reinterpret_cast<platform::NativeHandle>(handle));
        identity_ = identityOf(handle);
        if (!issue()) {
            const DWORD error = ::GetLastError();
            stop();
            return systemErrorText(error);
        }
        return std::nullopt;
    }

    // Takes what the folder reported once event() was set; true when it concerned the file, or
    // when changes were lost (the system's buffer ran over) or the watch ended (it is started
    // again later).
    bool takeEvents() {
        if (!watching())
            return false;
        DWORD bytes = 0;
        bool concerned = false;
        if (!::GetOverlappedResult(asHandle(folderHandle_.get()), &pending_->overlapped, &bytes,
                                   FALSE)) {
            const DWORD error = ::GetLastError();
            if (error == ERROR_IO_INCOMPLETE)
                return false;
            if (error != ERROR_NOTIFY_ENUM_DIR) {
                // The folder went away, or the system ended the watch.
                stop();
                return true;
            }
            concerned = true;
        } else if (bytes == 0) {
            concerned = true;  // more changes than the buffer held: any may be ours
        } else {
            concerned = concernsFile(bytes);
        }
        if (!issue()) {
            stop();
            return true;
        }
        return concerned;
    }

    // Whether the path still names the folder being watched; a folder renamed away, deleted, or
    // replaced ends the watch (true then: the file must be looked at again).
    bool folderMoved() {
        if (!watching())
            return false;
        HANDLE handle = ::CreateFileW(folderW_.c_str(), FILE_READ_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        std::optional<FolderIdentity> now;
        if (handle != INVALID_HANDLE_VALUE) {
            now = identityOf(handle);
            ::CloseHandle(handle);
        }
        if (now && identity_ && *now == *identity_)
            return false;
        stop();
        return true;
    }

private:
    // The buffer the system fills, the request it belongs to and the request's event. They must
    // outlive the request: one that didn't end within its bound after its cancellation keeps
    // them for good.
    struct Pending {
        Pending() {
            overlapped.hEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
            if (!overlapped.hEvent)
                throw std::system_error(static_cast<int>(::GetLastError()), std::system_category(),
                                        "CreateEvent");
        }
        ~Pending() { ::CloseHandle(overlapped.hEvent); }
        Pending(const Pending&) = delete;
        Pending& operator=(const Pending&) = delete;

        OVERLAPPED overlapped{};
        alignas(DWORD) std::array<std::byte, 16384> buffer{};
        bool issued = false;
    };

    bool issue() {
        ::ResetEvent(event());
        pending_->issued = ::ReadDirectoryChangesW(
                               asHandle(folderHandle_.get()), pending_->buffer.data(),
                               static_cast<DWORD>(pending_->buffer.size()), FALSE, kFolderEvents,
                               nullptr, &pending_->overlapped, nullptr) != FALSE;
        return pending_->issued;
    }

    // The entries lie DWORD-aligned in the buffer, each giving the offset of the next.
    bool concernsFile(DWORD bytes) const {
        for (DWORD at = 0; at + offsetof(FILE_NOTIFY_INFORMATION, FileName) <= bytes;) {
            const auto* info =
                reinterpret_cast<const FILE_NOTIFY_INFORMATION*>(pending_->buffer.data() + at);
            const std::wstring_view changed(info->FileName, info->FileNameLength / sizeof(WCHAR));
            if (sameName(changed))
                return true;
            if (info->NextEntryOffset == 0)
                break;
            at += info->NextEntryOffset;
        }
        return false;
    }

    // File names compare without case, as the file systems take them. A change may be
    // reported under a file's short 8.3 name ("TITLE~1.TXT"); such a name counts too, since a
    // needless read costs nothing.
    bool sameName(std::wstring_view changed) const {
        if (::CompareStringOrdinal(changed.data(), static_cast<int>(changed.size()), name_.data(),
                                   static_cast<int>(name_.size()), TRUE) == CSTR_EQUAL)
            return true;
        return changed.size() <= 12 && changed.find(L'~') != std::wstring_view::npos;
    }

    // Ends the watch; `again` when it may be started again.
    void stop(bool again = true) {
        if (!folderHandle_.valid())
            return;
        if (pending_->issued) {
            ::CancelIoEx(asHandle(folderHandle_.get()), &pending_->overlapped);
            if (::WaitForSingleObject(event(), 1000) != WAIT_OBJECT_0) {
                // The system may still write into the request's buffer and set its event.
                static_cast<void>(pending_.release());
                if (again)
                    pending_ = std::make_unique<Pending>();
            }
        }
        folderHandle_ = UniqueHandle();
        if (pending_) {
            pending_->issued = false;
            ::ResetEvent(event());
        }
    }

    std::string folder_;
    std::wstring folderW_;
    std::wstring name_;
    std::unique_ptr<Pending> pending_ = std::make_unique<Pending>();
    UniqueHandle folderHandle_;
    std::optional<FolderIdentity> identity_;
};

}  // namespace

// Checked: the folder's access control list, for the groups that stand for every user (Everyone,
// Authenticated Users, Users). A folder in which they may both add files and delete any file, or
// change its permissions or owner, is refused. Rights given through other groups, and a list
// that can't be read, are not judged here.
std::string titleFolderProblem(const std::string& path) {
    const std::string folder = splitPath(path).first;
    const std::optional<ACCESS_MASK> rights = everyUserRights(wide(folder));
    if (!rights)
        return {};  // a missing folder is watched for; the file's own checks still hold
    if ((*rights & kReplaceAnyFile) == kReplaceAnyFile || (*rights & kTakeOver) != 0)
        return folder +
               " may be written by every user, who may also delete any file in it: anyone could "
               "put another file in the title's place";
    return {};
}

namespace {

// readTitleFile(); `missing` tells that the file (or its folder) is not there.
TitleRead readTitle(const std::string& path, const encoder::TextReading& reading, bool& missing) {
    missing = false;
    if (std::string problem = titleFolderProblem(path); !problem.empty())
        return {std::nullopt, std::move(problem)};
    const UniqueHandle file = platform::openRegularFile(path);
    if (!file.valid()) {
        const int error = errno;
        if (error == EINVAL)
            return {std::nullopt, "not a regular file"};
        if (error == ELOOP)
            return {std::nullopt, "a link (reparse point), not followed"};
        missing = error == ENOENT;
        return {std::nullopt, std::strerror(error)};
    }
    std::string content(kMaxTitleFileBytes, '\0');
    std::size_t size = 0;
    while (size < content.size()) {
        DWORD n = 0;
        if (!::ReadFile(asHandle(file.get()), content.data() + size,
                        static_cast<DWORD>(content.size() - size), &n, nullptr))
            return {std::nullopt, systemErrorText(::GetLastError())};
        if (n == 0)
            break;
        size += n;
    }
    content.resize(size);
    return {encoder::incomingTitle(content, reading), {}};
}

}  // namespace

TitleRead readTitleFile(const std::string& path, const encoder::TextReading& reading) {
    bool missing = false;
    return readTitle(path, reading, missing);
}

void watchTitleFile(const std::string& path, const encoder::TextReading& reading,
                    platform::NativeHandle stop, const WatchActions& actions,
                    const WatchTiming& timing) {
    const auto [folder, name] = splitPath(path);
    FolderWatch watch(folder, name);

    WatchProblems problems(actions.report);
    TitleResend resend(actions.send);

    // The file is taken at the start as after a change. (A flag beside the time, not an
    // optional: GCC 12 warns of a maybe-uninitialized optional time here.)
    bool changePending = true;
    Clock::time_point firstChange = Clock::now() - timing.longest;
    Clock::time_point lastChange = firstChange - timing.quiet;
    Clock::time_point nextTry = Clock::now();
    // A file that is there but can't be read now (another program holds it without sharing)
    // is read again after `retry`: the end of that hold is no change the folder reports.
    constexpr Clock::time_point kNoRead = Clock::time_point::max();
    Clock::time_point nextRead = kNoRead;

    for (;;) {
        const auto now = Clock::now();
        if (!watch.watching() && now >= nextTry) {
            if (const auto failure = watch.start(); !failure) {
                // The file may have come or changed while the folder was not watched.
                if (!changePending)
                    firstChange = now - timing.longest;
                changePending = true;
                lastChange = now - timing.quiet;
            } else {
                problems.problem(
                    {WatchReport::Kind::CannotWatchFolder, path, watch.folder(), *failure});
                nextTry = now + timing.retry;
            }
        }
        if (!changePending && now >= nextRead && watch.watching()) {
            changePending = true;
            firstChange = now - timing.longest;
            lastChange = now - timing.quiet;
        }
        if (changePending && watch.watching() &&
            (now - lastChange >= timing.quiet || now - firstChange >= timing.longest)) {
            changePending = false;
            nextRead = kNoRead;
            bool missing = false;
            const TitleRead title = readTitle(path, reading, missing);
            if (title.title) {
                problems.readable(path);
                if (title.title->taken())
                    resend.take(title.title->utf8, Clock::now());
                else
                    actions.report(
                        {WatchReport::Kind::Refused, path, {}, {}, title.title->outcome});
            } else {
                problems.problem({WatchReport::Kind::Unreadable, path, {}, title.error});
                if (!missing)
                    nextRead = Clock::now() + timing.retry;
            }
        }

        resend.poll(Clock::now());

        // The wait lasts until the burst's end, the next look for the folder or the file, the
        // next try of a title that did not land, or a second.
        auto until = Clock::now() + std::chrono::milliseconds(1000);
        if (const auto due = resend.due())
            until = std::min(until, *due);
        if (changePending)
            until = std::min({until, lastChange + timing.quiet, firstChange + timing.longest});
        if (!watch.watching())
            until = std::min(until, nextTry);
        until = std::min(until, nextRead);
        const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(
            until - Clock::now() + std::chrono::microseconds(999));
        const auto bound =
            static_cast<DWORD>(std::clamp<std::chrono::milliseconds::rep>(wait.count(), 0, 1000));
        const std::array<HANDLE, 2> handles{asHandle(stop), watch.event()};
        const DWORD count = watch.watching() ? 2 : 1;
        const DWORD ready = ::WaitForMultipleObjects(count, handles.data(), FALSE, bound);
        if (ready == WAIT_FAILED)
            throw std::system_error(static_cast<int>(::GetLastError()), std::system_category(),
                                    "WaitForMultipleObjects");
        if (ready == WAIT_OBJECT_0)
            return;
        bool changed = false;
        if (ready == WAIT_OBJECT_0 + 1)
            changed = watch.takeEvents();
        else if (ready == WAIT_TIMEOUT)
            changed = watch.folderMoved();
        if (changed) {
            const auto at = Clock::now();
            if (!changePending)
                firstChange = at;
            changePending = true;
            lastChange = at;
            if (!watch.watching())
                nextTry = at;
        }
    }
}

}  // namespace kem::ctl
