#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "files.h"
#include "title_file.h"
#include "title_resend.h"
#include "unique_handle.h"

namespace kem::ctl {
namespace {

using Clock = std::chrono::steady_clock;
using platform::UniqueHandle;

std::string errorText(int error) {
    return std::strerror(error);
}

// The folder and the name of the file within it.
std::pair<std::string, std::string> splitPath(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return {".", path};
    return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

// What happens to the file's name in its folder, and to the folder itself.
constexpr std::uint32_t kFolderEvents = IN_CLOSE_WRITE | IN_MODIFY | IN_CREATE | IN_DELETE |
                                        IN_MOVED_FROM | IN_MOVED_TO | IN_ATTRIB | IN_DELETE_SELF |
                                        IN_MOVE_SELF;

class FolderWatch {
public:
    FolderWatch(std::string folder, std::string name)
        : folder_(std::move(folder)),
          name_(std::move(name)),
          fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        if (!fd_.valid())
            throw std::system_error(errno, std::generic_category(), "inotify");
    }

    [[nodiscard]] int fd() const { return fd_.get(); }
    [[nodiscard]] bool watching() const { return wd_ >= 0; }
    [[nodiscard]] const std::string& folder() const { return folder_; }

    // Starts watching the folder; errno tells why not.
    bool start() {
        wd_ = ::inotify_add_watch(fd_.get(), folder_.c_str(), kFolderEvents | IN_ONLYDIR);
        return wd_ >= 0;
    }

    // Reads the events waiting; true when one concerned the file or the folder itself (the
    // folder gone ends the watch, to be started again).
    bool takeEvents() {
        bool concerned = false;
        alignas(struct inotify_event) std::array<char, 8192> buffer;
        for (;;) {
            const ssize_t n = ::read(fd_.get(), buffer.data(), buffer.size());
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            for (ssize_t at = 0; at < n;) {
                const auto* event =
                    reinterpret_cast<const struct inotify_event*>(buffer.data() + at);
                at += static_cast<ssize_t>(sizeof(struct inotify_event) + event->len);
                if (event->wd != wd_)
                    continue;
                if (event->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED)) {
                    concerned = true;
                    stop();
                    break;
                }
                if (event->mask & IN_Q_OVERFLOW)
                    concerned = true;
                else if (event->len > 0 && name_ == event->name)
                    concerned = true;
            }
        }
        return concerned;
    }

private:
    void stop() {
        if (wd_ >= 0)
            ::inotify_rm_watch(fd_.get(), wd_);
        wd_ = -1;
    }

    std::string folder_;
    std::string name_;
    UniqueHandle fd_;
    int wd_ = -1;
};

}  // namespace

std::string titleFolderProblem(const std::string& path) {
    const std::string folder = splitPath(path).first;
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0)
        return {};  // a missing folder is watched for; the file's own checks still hold
    if ((info.st_mode & S_IWOTH) != 0 && (info.st_mode & S_ISVTX) == 0)
        return folder +
               " may be written by every user and has no sticky bit: anyone could put another "
               "file in the title's place";
    return {};
}

TitleRead readTitleFile(const std::string& path, const encoder::TextReading& reading) {
    // A link is followed only when it is the user's or root's, as for the settings file: a
    // link another user planted would send the first line of any file the user may read to
    // air and into the settings.
    const std::optional<std::string> target = platform::trustedLinkTarget(path);
    if (!target) {
        return {std::nullopt, errno == EACCES ? "a link that belongs to another user, not followed"
                                              : errorText(errno)};
    }
    for (const std::string& where : {path, *target}) {
        if (std::string problem = titleFolderProblem(where); !problem.empty())
            return {std::nullopt, std::move(problem)};
    }
    const UniqueHandle fd = platform::openRegularFile(*target);
    if (!fd.valid())
        return {std::nullopt, errno == EINVAL ? "not a regular file" : errorText(errno)};
    struct stat status {};
    if (::fstat(fd.get(), &status) != 0)
        return {std::nullopt, errorText(errno)};
    struct stat folder {};
    if (::stat(splitPath(*target).first.c_str(), &folder) != 0)
        return {std::nullopt, errorText(errno)};
    if ((folder.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        // In a folder others may write, another name of one of the user's files (a hard
        // link) could be put at the title's path; in a shared folder like /tmp, a file of a
        // user who has no say over the folder, too (the kernel's protected_regular rule).
        if (status.st_nlink > 1)
            return {std::nullopt, "has other names (hard links), not read in a shared folder"};
        if ((folder.st_mode & S_IWOTH) != 0 && status.st_uid != ::geteuid() && status.st_uid != 0 &&
            status.st_uid != folder.st_uid)
            return {std::nullopt,
                    "belongs to another user and lies in a folder every user may write"};
    }
    std::string content(kMaxTitleFileBytes, '\0');
    std::size_t size = 0;
    while (size < content.size()) {
        const ssize_t n = ::read(fd.get(), content.data() + size, content.size() - size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return {std::nullopt, errorText(errno)};
        if (n == 0)
            break;
        size += static_cast<std::size_t>(n);
    }
    content.resize(size);
    return {encoder::incomingTitle(content, reading), {}};
}

void watchTitleFile(const std::string& path, const encoder::TextReading& reading,
                    platform::NativeHandle stop, const WatchActions& actions,
                    const WatchTiming& timing) {
    auto [folder, name] = splitPath(path);
    FolderWatch watch(folder, name);

    WatchProblems problems(actions.report);
    TitleResend resend(actions.send);

    // The file is taken at the start as after a change.
    std::optional<Clock::time_point> firstChange = Clock::now() - timing.longest;
    Clock::time_point lastChange = *firstChange - timing.quiet;
    Clock::time_point nextTry = Clock::now();

    for (;;) {
        const auto now = Clock::now();
        if (!watch.watching() && now >= nextTry) {
            if (watch.start()) {
                // The file may have come or changed while the folder was not watched.
                if (!firstChange)
                    firstChange = now - timing.longest;
                lastChange = now - timing.quiet;
            } else {
                problems.problem(
                    {WatchReport::Kind::CannotWatchFolder, path, watch.folder(), errorText(errno)});
                nextTry = now + timing.retry;
            }
        }
        if (firstChange && watch.watching() &&
            (now - lastChange >= timing.quiet || now - *firstChange >= timing.longest)) {
            firstChange.reset();
            const TitleRead title = readTitleFile(path, reading);
            if (title.title) {
                problems.readable(path);
                if (title.title->taken())
                    resend.take(title.title->utf8, Clock::now());
                else
                    actions.report(
                        {WatchReport::Kind::Refused, path, {}, {}, title.title->outcome});
            } else {
                problems.problem({WatchReport::Kind::Unreadable, path, {}, title.error});
            }
        }

        resend.poll(Clock::now());

        // The wait lasts until the burst's end, the next look for the folder, the next try of a
        // title that did not land, or a second.
        auto until = Clock::now() + std::chrono::milliseconds(1000);
        if (const auto due = resend.due())
            until = std::min(until, *due);
        if (firstChange)
            until = std::min({until, lastChange + timing.quiet, *firstChange + timing.longest});
        if (!watch.watching())
            until = std::min(until, nextTry);
        const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(
            until - Clock::now() + std::chrono::microseconds(999));
        std::array<pollfd, 2> fds{{{stop, POLLIN, 0}, {watch.fd(), POLLIN, 0}}};
        const int ready =
            ::poll(fds.data(), fds.size(),
                   static_cast<int>(std::max<std::chrono::milliseconds::rep>(wait.count(), 0)));
        if (ready < 0 && errno != EINTR)
            throw std::system_error(errno, std::generic_category(), "poll");
        if (ready > 0 && (fds[0].revents & (POLLIN | POLLHUP | POLLERR)))
            return;
        if (ready > 0 && (fds[1].revents & POLLIN) && watch.takeEvents()) {
            const auto at = Clock::now();
            if (!firstChange)
                firstChange = at;
            lastChange = at;
        }
    }
}

}  // namespace kem::ctl
