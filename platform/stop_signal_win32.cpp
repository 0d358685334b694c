// The stop requests of a console program on Windows (Ctrl+C, Ctrl+Break, the console window
// closed, the user logging off, the system shutting down) set a manual-reset event. The
// console's handler runs on a thread of its own that the system starts, so it only sets the
// event; the program's loop waits on it beside its other handles (WaitForMultipleObjects).
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <stdexcept>
#include <system_error>

#include "stop_signal.h"
#include "win32_support.h"

namespace kem::platform {
namespace {

// After a close, logoff or shutdown event the system ends the process as soon as the handler
// returns (and anyway after about 5 s): the handler waits this long for the program to stop.
constexpr DWORD kGraceMs = 4000;
// WaitForSingleObject's longest bound short of INFINITE.
constexpr DWORD kLongestWaitMs = INFINITE - 1;

// The handler reaches only what is global; null while no StopSignal exists.
std::atomic<HANDLE> gRequest{nullptr};
// Set by the destructor: the program has stopped watching, a waiting handler may return.
std::atomic<HANDLE> gStopped{nullptr};
std::atomic<bool> gExists{false};

BOOL WINAPI onConsoleEvent(DWORD event) {
    const HANDLE request = gRequest.load();
    if (!request)
        return FALSE;  // the next handler (the system's: end the process) takes it
    switch (event) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT:
            ::SetEvent(request);
            return TRUE;
        case CTRL_CLOSE_EVENT:
        case CTRL_LOGOFF_EVENT:
        case CTRL_SHUTDOWN_EVENT:
            ::SetEvent(request);
            if (const HANDLE stopped = gStopped.load())
                ::WaitForSingleObject(stopped, kGraceMs);
            return TRUE;
        default:
            return FALSE;
    }
}

HANDLE newEvent() {
    const HANDLE event = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!event)
        throw std::system_error(static_cast<int>(::GetLastError()), std::system_category(),
                                "CreateEventW");
    return event;
}

}  // namespace

// `read_` owns the request event, which waitHandle() gives; `write_` owns the event that tells
// a waiting handler the program has stopped.
StopSignal::StopSignal() {
    if (gExists.exchange(true))
        throw std::logic_error("only one StopSignal at a time");
    try {
        read_ = UniqueHandle(win32::nativeOf(newEvent()));
        write_ = UniqueHandle(win32::nativeOf(newEvent()));
    } catch (...) {
        gExists = false;
        throw;
    }
    gRequest = win32::handleOf(read_.get());
    gStopped = win32::handleOf(write_.get());
    if (!::SetConsoleCtrlHandler(onConsoleEvent, TRUE)) {
        const DWORD error = ::GetLastError();
        gRequest = nullptr;
        gStopped = nullptr;
        gExists = false;
        throw std::system_error(static_cast<int>(error), std::system_category(),
                                "SetConsoleCtrlHandler");
    }
}

StopSignal::~StopSignal() {
    ::SetConsoleCtrlHandler(onConsoleEvent, FALSE);
    // A handler still running sees no event to set; one waiting for the grace may return.
    gRequest = nullptr;
    ::SetEvent(win32::handleOf(write_.get()));
    gStopped = nullptr;
    gExists = false;
}

bool StopSignal::waitFor(std::chrono::milliseconds bound) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        const auto ms = static_cast<DWORD>(
            std::clamp<long long>(left.count(), 0, static_cast<long long>(kLongestWaitMs)));
        const DWORD result = ::WaitForSingleObject(win32::handleOf(read_.get()), ms);
        if (result == WAIT_OBJECT_0)
            return takeRequest();
        if (result != WAIT_TIMEOUT || left.count() <= static_cast<long long>(kLongestWaitMs))
            return false;
    }
}

bool StopSignal::takeRequest() {
    const HANDLE request = win32::handleOf(read_.get());
    if (::WaitForSingleObject(request, 0) != WAIT_OBJECT_0)
        return false;
    ::ResetEvent(request);
    return true;
}

}  // namespace kem::platform
