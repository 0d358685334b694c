// Watching the file in which a playout system writes the title that is on air.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "incoming_text.h"
#include "title_resend.h"
#include "unique_handle.h"

namespace kem::ctl {

// Why the folder of the title file `path` can't be trusted: every user may write it and its
// sticky bit doesn't keep them from replacing the user's files (on Windows: its access list lets
// Everyone, Authenticated Users or Users both add files and delete any, or change the list or
// the owner). Empty when it can, or is missing.
[[nodiscard]] std::string titleFolderProblem(const std::string& path);

// The first line of a title file, as the rule for text from outside reads and judges it
// (incoming_text.h): decoded before it is cut at its line end, refused when it is no title. The
// file is read only when it is a regular file, and only its first kMaxTitleFileBytes. A link at
// the path is followed only when it belongs to the user or to root; a file in a folder that every
// user may write without a sticky bit is not read, nor, in a folder others may write, a file with
// other names (hard links), nor, in a sticky folder every user may write, another user's file.
struct TitleRead {
    std::optional<encoder::IncomingText> title;  // none when the file could not be read
    std::string error;                           // why not, e.g. "No such file or directory"
};
inline constexpr std::size_t kMaxTitleFileBytes = 4096;
[[nodiscard]] TitleRead readTitleFile(const std::string& path, const encoder::TextReading& reading);

struct WatchTiming {
    // A change is taken once nothing more happened to the file for `quiet`, or `longest` after
    // the first change of a burst that doesn't end.
    std::chrono::milliseconds quiet{250};
    std::chrono::milliseconds longest{1000};
    // How often a folder that is missing is looked for again.
    std::chrono::milliseconds retry{1000};
};

struct WatchActions {
    // Takes the first line of the file as it is now, in UTF-8; false when it did not reach the
    // encoder and is worth sending again (TitleResend, title_resend.h).
    std::function<bool(const std::string& title)> send;
    // What to tell about the file: missing, unreadable, back again, each once (WatchProblems);
    // a first line refused, each time the file changes to one.
    WatchProblems::Report report;
};

// Takes the file's first line (read as `reading` says) at the start and after each change, and
// sends it unless it is refused (a refused one leaves the title on air), until `stop` becomes
// readable (StopSignal::waitHandle(), stop_signal.h). The file's folder is watched (inotify on
// Linux, ReadDirectoryChangesW on Windows), so that a file replaced by a rename, rewritten in
// place, or deleted and created again is each seen; a missing or unreadable file is reported once
// and watched for again. A title whose send failed is sent again as TitleResend says, until it
// lands or a newer one replaces it. Every wait is bounded by the timings above. Throws
// std::system_error when the watch can't be set up.
void watchTitleFile(const std::string& path, const encoder::TextReading& reading,
                    platform::NativeHandle stop, const WatchActions& actions,
                    const WatchTiming& timing = {});

}  // namespace kem::ctl
