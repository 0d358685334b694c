// The encoder link on Windows: a COM port opened exclusively and used synchronously, every read
// and write bounded by its COMMTIMEOUTS; Winsock sockets, non-blocking, every wait bounded by
// WSAPoll (a connect by select(), which reports a refused connection on every Windows 10, where
// WSAPoll did not before version 2004).
#include <windows.h>
#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "encoder_link.h"
#include "serial_drain.h"

namespace kem::rds {
namespace {

using platform::NativeHandle;
using platform::UniqueHandle;
using Clock = std::chrono::steady_clock;

// The milliseconds left until `deadline`, at most `most`; 0 once it has passed.
DWORD millisecondsLeft(Clock::time_point deadline, DWORD most = MAXDWORD - 1) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left <= 0 ? 0 : static_cast<DWORD>(std::min<long long>(left, most));
}

// What every link of ours on Windows does beneath EncoderLink's bounded write and read: a
// serial port and a socket wait in different ways. EncoderLink::open() makes every link on
// Windows, and each is a Win32Link.
class Win32Link : public EncoderLink {
public:
    // Before each attempt to send: false when `deadline` has passed first. A serial port sets
    // its write timeout to the time left; a socket waits until it takes bytes.
    virtual bool readyToSend(Clock::time_point deadline) = 0;
    // Waits until `deadline` at most for input and reads what came into `into`: the count, 0
    // when nothing came in time, -1 when the peer is gone or the read failed.
    virtual long receive(std::span<std::uint8_t> into, Clock::time_point deadline) = 0;
    // What is there now, without waiting: as receive().
    virtual long receiveNow(std::span<std::uint8_t> into) = 0;

protected:
    explicit Win32Link(UniqueHandle handle) : EncoderLink(std::move(handle)) {}
};

// The text of a setting as UTF-16: the settings file holds UTF-8; a value that isn't is taken
// in the ANSI code page.
std::optional<std::wstring> widen(const std::string& text) {
    if (text.size() > static_cast<std::size_t>(INT_MAX))
        return std::nullopt;
    const int size = static_cast<int>(text.size());
    for (const UINT codePage : {UINT{CP_UTF8}, UINT{CP_ACP}}) {
        const DWORD flags = codePage == CP_UTF8 ? MB_ERR_INVALID_CHARS : 0;
        const int length = ::MultiByteToWideChar(codePage, flags, text.data(), size, nullptr, 0);
        if (length <= 0)
            continue;
        std::wstring wide(static_cast<std::size_t>(length), L'\0');
        if (::MultiByteToWideChar(codePage, flags, text.data(), size, wide.data(), length) ==
            length)
            return wide;
    }
    return std::nullopt;
}

// ---- serial ----

// The device path of a port as the settings name it: a bare name ("COM7", "com12", a driver's
// own such as "CNCA0") is a device of the \\.\ namespace, where COM10 and above can only be
// reached; "\\.\COM7" is taken as it is. Nothing for any other path: \\host\pipe\x,
// \\?\UNC\host\..., \\.\UNC\..., \??\..., or a drive's path may lead to a file share, and
// opening one there sends the user's credentials to its host before the open is seen to be no
// port.
std::optional<std::wstring> devicePath(const std::wstring& name) {
    constexpr std::wstring_view kDeviceNamespace = L"\\\\.\\";
    std::wstring_view device = name;
    if (device.starts_with(kDeviceNamespace))
        device.remove_prefix(kDeviceNamespace.size());
    if (device.empty() || device == L"." || device == L".." ||
        device.find_first_of(L"\\/:") != std::wstring_view::npos)
        return std::nullopt;
    return std::wstring(kDeviceNamespace) + std::wstring(device);
}

// An open refused with `error` because another handle holds the port: Windows answers
// ERROR_ACCESS_DENIED for a COM port that is open elsewhere, ERROR_SHARING_VIOLATION for a
// device whose holder shares it with nobody. Worth waiting for; anything else (no such port:
// ERROR_FILE_NOT_FOUND) fails at once.
constexpr bool heldElsewhere(DWORD error) {
    return error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION;
}

// The cause of a failed open for Windows error `error`, in the words the Linux library uses for
// the same failure, so that the program translates both alike.
std::string causeOf(DWORD error) {
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
            return "No such file or directory";
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
            return kBusyCause;  // heldElsewhere(): still so after kBusyWait
        case ERROR_BAD_DEVICE:
            return kNotSerialCause;
        case ERROR_INVALID_NAME:
            return "Invalid argument";
        case ERROR_GEN_FAILURE:
        case ERROR_NOT_READY:
            return "Input/output error";
        case WSAECONNREFUSED:
            return "Connection refused";
        case WSAETIMEDOUT:
            return kNoConnectionCause;
        case WSAENETUNREACH:
            return "Network is unreachable";
        case WSAEHOSTUNREACH:
            return "No route to host";
        default:
            return "Windows error " + std::to_string(error);
    }
}

// Opens `path` for exclusive use, trying again while another holder has it, until `bound` has
// passed. INVALID_HANDLE_VALUE with the last error of the last try when it fails.
HANDLE openExclusive(const std::wstring& path, std::chrono::milliseconds bound) {
    constexpr std::chrono::milliseconds kRetryStep{50};
    const auto until = Clock::now() + bound;
    for (;;) {
        // No sharing: the port is ours alone while open. SECURITY_IDENTIFICATION: a name that
        // turns out to be a named pipe gives its server no right to act as the caller.
        const HANDLE port = ::CreateFileW(
            path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
            FILE_ATTRIBUTE_NORMAL | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr);
        if (port != INVALID_HANDLE_VALUE)
            return port;
        const DWORD error = ::GetLastError();
        const DWORD left = millisecondsLeft(until);
        if (!heldElsewhere(error) || left == 0) {
            ::SetLastError(error);
            return INVALID_HANDLE_VALUE;
        }
        ::Sleep(std::min(left, static_cast<DWORD>(kRetryStep.count())));
    }
}

bool configure(HANDLE port, const LineSettings& line) {
    if (line.baud <= 0)
        return false;
    DCB mode{};
    mode.DCBlength = sizeof mode;
    if (!::GetCommState(port, &mode))
        return false;
    mode.BaudRate = static_cast<DWORD>(line.baud);
    mode.fBinary = TRUE;
    mode.ByteSize = static_cast<BYTE>(line.dataBits >= 5 && line.dataBits <= 8 ? line.dataBits : 8);
    switch (line.parity) {
        case Parity::Even:
            mode.Parity = EVENPARITY;
            break;
        case Parity::Odd:
            mode.Parity = ODDPARITY;
            break;
        case Parity::Space:
            mode.Parity = SPACEPARITY;
            break;
        case Parity::Mark:
            mode.Parity = MARKPARITY;
            break;
        case Parity::None:
            mode.Parity = NOPARITY;
            break;
    }
    mode.fParity = line.parity == Parity::None ? FALSE : TRUE;
    // 1.5 stop bits exist only with 5 data bits; with more, two, as on Linux.
    switch (line.stopBits) {
        case StopBits::One:
            mode.StopBits = ONESTOPBIT;
            break;
        case StopBits::OneAndHalf:
            mode.StopBits = mode.ByteSize == 5 ? ONE5STOPBITS : TWOSTOPBITS;
            break;
        case StopBits::Two:
            mode.StopBits = TWOSTOPBITS;
            break;
    }
    const bool hardware = line.flowControl == FlowControl::Hardware;
    const bool software = line.flowControl == FlowControl::Software;
    mode.fOutxCtsFlow = hardware ? TRUE : FALSE;
    mode.fRtsControl = hardware ? RTS_CONTROL_HANDSHAKE : RTS_CONTROL_ENABLE;
    mode.fOutxDsrFlow = FALSE;
    mode.fDsrSensitivity = FALSE;
    mode.fDtrControl = DTR_CONTROL_ENABLE;
    mode.fOutX = software ? TRUE : FALSE;
    mode.fInX = software ? TRUE : FALSE;
    mode.fTXContinueOnXoff = TRUE;
    mode.XonChar = 0x11;
    mode.XoffChar = 0x13;
    mode.XonLim = 256;
    mode.XoffLim = 256;
    mode.fErrorChar = FALSE;
    mode.fNull = FALSE;
    mode.fAbortOnError = FALSE;
    return ::SetCommState(port, &mode) != 0;
}

class SerialLink final : public Win32Link {
public:
    SerialLink(UniqueHandle port, std::int32_t baud) : Win32Link(std::move(port)), baud_(baud) {}
    // The last command may still be on its way down the line: give it the time the line needs,
    // bounded, so that closing neither cuts it off nor hangs.
    ~SerialLink() override {
        drainOrDiscardOutput(static_cast<std::intptr_t>(handle()), baud_, kWriteTimeout);
    }
    SerialLink(const SerialLink&) = delete;
    SerialLink& operator=(const SerialLink&) = delete;

    // Sets the timeouts that every later read and write keeps to; false when the port refuses.
    bool start() { return applyTimeouts(0, static_cast<DWORD>(kWriteTimeout.count())); }

    void discardInput() override {
        ::PurgeComm(port(), PURGE_RXABORT | PURGE_RXCLEAR);
        EncoderLink::discardInput();
    }

    [[nodiscard]] std::chrono::milliseconds timeOnLine(std::size_t bytes) const override {
        return rds::timeOnLine(bytes, baud_);
    }

    bool readyToSend(Clock::time_point deadline) override {
        const DWORD left = millisecondsLeft(deadline);
        return left != 0 && applyTimeouts(readWait_, left);
    }

    long receive(std::span<std::uint8_t> into, Clock::time_point deadline) override {
        // A wait that rounds to nothing still looks once.
        return applyTimeouts(millisecondsLeft(deadline), writeWait_) ? readOnce(into) : -1;
    }

    long receiveNow(std::span<std::uint8_t> into) override {
        return applyTimeouts(0, writeWait_) ? readOnce(into) : -1;
    }

private:
    // NOLINTNEXTLINE(performance-no-int-to-ptr): the handle travels as an integer
    [[nodiscard]] HANDLE port() const { return reinterpret_cast<HANDLE>(handle()); }

    // A read waits at most `readWait` milliseconds in all and returns once the line has been
    // quiet for kReadGap after the first bytes (readWait 0: at once, with what the driver
    // holds); a write gives up after `writeWait` milliseconds (never 0, which would mean no
    // limit). Set only when they change. Not the MAXDWORD multiplier that asks Windows to
    // return with the first byte: Wine ignores it and keeps the reader for the whole wait.
    bool applyTimeouts(DWORD readWait, DWORD writeWait) {
        constexpr DWORD kReadGap = 10;
        if (known_ && readWait == readWait_ && writeWait == writeWait_)
            return true;
        COMMTIMEOUTS timeouts{};
        timeouts.ReadIntervalTimeout = readWait == 0 ? MAXDWORD : kReadGap;
        timeouts.ReadTotalTimeoutMultiplier = 0;
        timeouts.ReadTotalTimeoutConstant = readWait;
        timeouts.WriteTotalTimeoutMultiplier = 0;
        timeouts.WriteTotalTimeoutConstant = std::max<DWORD>(writeWait, 1);
        known_ = ::SetCommTimeouts(port(), &timeouts) != 0;
        readWait_ = readWait;
        writeWait_ = timeouts.WriteTotalTimeoutConstant;
        return known_;
    }

    long readOnce(std::span<std::uint8_t> into) {
        DWORD count = 0;
        if (!::ReadFile(port(), into.data(), static_cast<DWORD>(into.size()), &count, nullptr))
            return -1;  // a pseudo-terminal link under Wine whose far end closed, a gone adapter
        return static_cast<long>(count);
    }

    std::int32_t baud_;
    bool known_ = false;
    DWORD readWait_ = 0;
    DWORD writeWait_ = 0;
};

std::unique_ptr<EncoderLink> openSerial(const std::string& name, const LineSettings& line,
                                        std::string& failure) {
    if (name.empty()) {
        ::SetLastError(ERROR_INVALID_NAME);
        failure = "no port is set";
        return nullptr;
    }
    const std::optional<std::wstring> wide = widen(name);
    if (!wide || wide->find(L'\0') != std::wstring::npos) {
        ::SetLastError(ERROR_INVALID_NAME);
        failure = causeOf(ERROR_INVALID_NAME);
        return nullptr;
    }
    const std::optional<std::wstring> device = devicePath(*wide);
    if (!device) {
        ::SetLastError(ERROR_INVALID_NAME);
        failure = kNotLocalPortCause;
        return nullptr;
    }
    const HANDLE opened = openExclusive(*device, EncoderLink::kBusyWait);
    if (opened == INVALID_HANDLE_VALUE) {
        failure = causeOf(::GetLastError());
        return nullptr;
    }
    UniqueHandle port(reinterpret_cast<NativeHandle>(opened));
    // A file or a pipe named as the port is no port.
    if (::GetFileType(opened) != FILE_TYPE_CHAR) {
        ::SetLastError(ERROR_BAD_DEVICE);
        failure = kNotSerialCause;
        return nullptr;
    }
    if (!configure(opened, line)) {
        ::SetLastError(ERROR_BAD_DEVICE);
        failure = kLineSettingsCause;
        return nullptr;
    }
    auto link = std::make_unique<SerialLink>(std::move(port), line.baud);
    if (!link->start()) {
        failure = causeOf(::GetLastError());
        return nullptr;
    }
    link->discardInput();
    return link;
}

// ---- sockets ----

// Winsock, started once for the process. Never cleaned up: the library can't tell its last
// use, and WSACleanup from the unloading of a DLL is not allowed; the process's end frees it.
bool winsockStarted() {
    struct Startup {
        bool ok = false;
        Startup() {
            WSADATA data{};
            ok = ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
        }
    };
    static const Startup startup;
    return startup.ok;
}

SOCKET socketOf(NativeHandle handle) {
    return static_cast<SOCKET>(handle);
}

// Waits for `events` on `socket` until `deadline`; false when it passed first. An error or
// hang-up counts as ready: the call that follows reports it.
bool waitFor(SOCKET socket, SHORT events, Clock::time_point deadline) {
    WSAPOLLFD entry{};
    entry.fd = socket;
    entry.events = events;
    const DWORD left = millisecondsLeft(deadline, INT_MAX);
    return ::WSAPoll(&entry, 1, static_cast<INT>(left)) > 0;
}

class SocketLink : public Win32Link {
public:
    explicit SocketLink(UniqueHandle socket) : Win32Link(std::move(socket)) {}

    bool readyToSend(Clock::time_point deadline) override {
        return waitFor(socket(), POLLWRNORM, deadline);
    }

    long receive(std::span<std::uint8_t> into, Clock::time_point deadline) override {
        for (;;) {
            if (!waitFor(socket(), POLLRDNORM, deadline))
                return 0;
            const long count = receiveNow(into);
            // Ready, yet nothing to read: looked too early; wait again, within the deadline.
            if (count != 0 || millisecondsLeft(deadline) == 0)
                return count;
        }
    }

    long receiveNow(std::span<std::uint8_t> into) override {
        const int size = static_cast<int>(std::min<std::size_t>(into.size(), INT_MAX));
        const int count = ::recv(socket(), reinterpret_cast<char*>(into.data()), size, 0);
        if (count > 0)
            return count;
        if (count == 0)
            return -1;  // the end of the TCP stream
        switch (::WSAGetLastError()) {
            case WSAEWOULDBLOCK:
                return 0;
            case WSAEMSGSIZE:  // a datagram longer than the buffer: its start
                return size;
            default:  // reset, or a refused datagram (WSAECONNRESET over UDP)
                return -1;
        }
    }

protected:
    // One attempt, not waiting: the count sent, 0 when the socket takes nothing now, -1 when it
    // failed. A datagram goes whole or not at all.
    long sendSome(std::span<const std::uint8_t> bytes) override {
        const int size = static_cast<int>(std::min<std::size_t>(bytes.size(), INT_MAX));
        const int sent = ::send(socket(), reinterpret_cast<const char*>(bytes.data()), size, 0);
        if (sent != SOCKET_ERROR)
            return sent;
        return ::WSAGetLastError() == WSAEWOULDBLOCK ? 0 : -1;
    }

    [[nodiscard]] SOCKET socket() const { return socketOf(handle()); }
};

class TcpLink final : public SocketLink {
public:
    explicit TcpLink(UniqueHandle socket) : SocketLink(std::move(socket)) {}
    // What the peer sent and nobody read would make the close a reset, which may cost the
    // peer the last frame; read it away and close the sending side first.
    ~TcpLink() override {
        discardInput();
        ::shutdown(socket(), SD_SEND);
    }
    TcpLink(const TcpLink&) = delete;
    TcpLink& operator=(const TcpLink&) = delete;
};

class UdpLink final : public SocketLink {
public:
    explicit UdpLink(UniqueHandle socket) : SocketLink(std::move(socket)) {}
};

struct AddressListDeleter {
    void operator()(addrinfo* list) const { ::freeaddrinfo(list); }
};
using AddressList = std::unique_ptr<addrinfo, AddressListDeleter>;

// A name lookup on a thread of its own: Windows has no lookup with a deadline that works on
// every version (GetAddrInfoExW's timeout needs Windows 8 and is ignored by some providers), so
// the caller waits for the thread, bounded, and a lookup still running then is left to finish
// and free itself. The thread holds a reference to this module, so that a host unloading the
// library meanwhile doesn't pull the code from under it.
struct Lookup {
    std::string host;
    std::string service;
    int socketType = 0;
    HANDLE done = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    addrinfo* result = nullptr;  // the thread's until `done` is set, then the waiter's

    Lookup() = default;
    ~Lookup() {
        if (result)
            ::freeaddrinfo(result);
        if (done)
            ::CloseHandle(done);
    }
    Lookup(const Lookup&) = delete;
    Lookup& operator=(const Lookup&) = delete;
};

struct LookupThread {
    std::shared_ptr<Lookup> lookup;
    HMODULE module = nullptr;
};

void lookUp(Lookup& lookup) {
    addrinfo hints{};
    hints.ai_socktype = lookup.socketType;
    hints.ai_flags = AI_NUMERICSERV | AI_ADDRCONFIG;
    addrinfo* found = nullptr;
    if (::getaddrinfo(lookup.host.c_str(), lookup.service.c_str(), &hints, &found) == 0)
        lookup.result = found;
    ::SetEvent(lookup.done);
}

DWORD WINAPI runLookup(void* parameter) {
    HMODULE module = nullptr;
    {
        const std::unique_ptr<LookupThread> thread(static_cast<LookupThread*>(parameter));
        module = thread->module;
        lookUp(*thread->lookup);
    }
    ::FreeLibraryAndExitThread(module, 0);
}

// The addresses of `host`, looked up without waiting longer than `deadline`: a numeric
// address at once, a name on a thread of its own.
AddressList resolve(const std::string& host, std::uint16_t port, int socketType,
                    Clock::time_point deadline) {
    const std::string service = std::to_string(port);
    addrinfo hints{};
    hints.ai_socktype = socketType;
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), service.c_str(), &hints, &found) == 0)
        return AddressList(found);

    auto lookup = std::make_shared<Lookup>();
    if (!lookup->done)
        return nullptr;
    lookup->host = host;
    lookup->service = service;
    lookup->socketType = socketType;
    auto thread = std::make_unique<LookupThread>();
    thread->lookup = lookup;
    if (!::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                              reinterpret_cast<LPCWSTR>(&runLookup), &thread->module))
        return nullptr;
    const HANDLE started = ::CreateThread(nullptr, 0, &runLookup, thread.get(), 0, nullptr);
    if (!started) {
        ::FreeLibrary(thread->module);
        return nullptr;
    }
    (void)thread.release();  // the thread's now
    ::CloseHandle(started);
    if (::WaitForSingleObject(lookup->done, millisecondsLeft(deadline)) != WAIT_OBJECT_0)
        return nullptr;
    return AddressList(std::exchange(lookup->result, nullptr));
}

// Waits for a non-blocking connect of `socket` until `deadline`; true when it connected,
// otherwise `failure` says why.
bool connected(SOCKET socket, Clock::time_point deadline, std::string& failure) {
    fd_set writable;
    fd_set failed;
    FD_ZERO(&writable);
    FD_ZERO(&failed);
    FD_SET(socket, &writable);
    FD_SET(socket, &failed);
    const DWORD left = millisecondsLeft(deadline, INT_MAX);
    timeval timeout{static_cast<long>(left / 1000), static_cast<long>(left % 1000) * 1000};
    const int ready = ::select(0, nullptr, &writable, &failed, &timeout);
    if (ready <= 0) {
        failure = ready == 0 ? kNoConnectionCause : causeOf(::WSAGetLastError());
        return false;
    }
    int error = 0;
    int size = sizeof error;
    if (::getsockopt(socket, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &size) != 0)
        error = ::WSAGetLastError();
    if (error == 0 && FD_ISSET(socket, &failed))
        error = WSAECONNREFUSED;
    if (error != 0) {
        failure = causeOf(static_cast<DWORD>(error));
        return false;
    }
    return true;
}

// A non-blocking socket, not inherited by child processes, connected to the first address of
// `list` that takes it before `deadline`.
UniqueHandle connectFirst(const addrinfo* list, Clock::time_point deadline, std::string& failure) {
    failure = kNoConnectionCause;
    for (const addrinfo* entry = list; entry; entry = entry->ai_next) {
        UniqueHandle owned(static_cast<NativeHandle>(::WSASocketW(
                               entry->ai_family, entry->ai_socktype, entry->ai_protocol, nullptr, 0,
                               WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT)),
                           platform::HandleKind::Socket);
        if (!owned.valid())
            continue;
        const SOCKET socket = socketOf(owned.get());
        u_long nonBlocking = 1;
        if (::ioctlsocket(socket, FIONBIO, &nonBlocking) != 0)
            continue;
        if (::connect(socket, entry->ai_addr, static_cast<int>(entry->ai_addrlen)) != 0) {
            const int error = ::WSAGetLastError();
            if (error != WSAEWOULDBLOCK) {
                failure = causeOf(static_cast<DWORD>(error));
                continue;
            }
            if (!connected(socket, deadline, failure))
                continue;
        }
        return owned;
    }
    return UniqueHandle();
}

std::unique_ptr<EncoderLink> openSocket(const PortAddress& address, std::string& failure) {
    if (!winsockStarted()) {
        failure = causeOf(static_cast<DWORD>(::WSAGetLastError()));
        return nullptr;
    }
    const bool tcp = address.transport == Transport::Tcp;
    const auto deadline = Clock::now() + EncoderLink::kConnectTimeout;
    const AddressList list =
        resolve(address.host, address.port, tcp ? SOCK_STREAM : SOCK_DGRAM, deadline);
    if (!list) {
        failure = kHostNotFoundCause;
        return nullptr;
    }
    UniqueHandle socket = connectFirst(list.get(), deadline, failure);
    if (!socket.valid())
        return nullptr;
    if (tcp) {
        const BOOL on = TRUE;
        ::setsockopt(socketOf(socket.get()), IPPROTO_TCP, TCP_NODELAY,
                     reinterpret_cast<const char*>(&on), sizeof on);
        return std::make_unique<TcpLink>(std::move(socket));
    }
    return std::make_unique<UdpLink>(std::move(socket));
}

}  // namespace

std::unique_ptr<EncoderLink> EncoderLink::open(const PortAddress& address, const LineSettings& line,
                                               std::string& failure) {
    if (address.transport == Transport::Serial)
        return openSerial(address.device, line, failure);
    return openSocket(address, failure);
}

// One attempt on the port itself, bounded by its write timeout: the count written, -1 when the
// write failed.
long EncoderLink::sendSome(std::span<const std::uint8_t> bytes) {
    const DWORD size = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), MAXDWORD));
    DWORD written = 0;
    // NOLINTNEXTLINE(performance-no-int-to-ptr): the handle travels as an integer
    if (!::WriteFile(reinterpret_cast<HANDLE>(handle()), bytes.data(), size, &written, nullptr))
        return -1;
    return static_cast<long>(written);
}

namespace {

// Every link here is a Win32Link: open() makes them all, and EncoderLink's constructor is
// protected.
Win32Link& asWin32Link(EncoderLink& link) {
    return static_cast<Win32Link&>(link);
}

}  // namespace

bool EncoderLink::write(std::span<const std::uint8_t> bytes) {
    if (broken_)
        return false;
    Win32Link& link = asWin32Link(*this);
    const auto deadline = Clock::now() + kWriteTimeout;
    while (!bytes.empty()) {
        if (!link.readyToSend(deadline))
            break;
        const long sent = sendSome(bytes);
        if (sent < 0)
            break;
        bytes = bytes.subspan(static_cast<std::size_t>(sent));
    }
    if (bytes.empty())
        return true;
    broken_ = true;
    return false;
}

std::span<const std::uint8_t> EncoderLink::read(std::chrono::milliseconds wait) {
    if (broken_)
        return {};
    const long count = asWin32Link(*this).receive(input_, Clock::now() + wait);
    if (count > 0)
        return std::span(input_).first(static_cast<std::size_t>(count));
    // A TCP stream that ended, a port whose far end went, a refused datagram: the encoder is
    // gone.
    if (count < 0)
        broken_ = true;
    return {};
}

void EncoderLink::discardInput() {
    Win32Link& link = asWin32Link(*this);
    // Bounded, so that a peer that floods the line can't keep the caller here.
    constexpr int kMostReads = 64;
    for (int i = 0; i < kMostReads && !broken_; ++i) {
        if (link.receiveNow(input_) <= 0)
            return;
    }
}

}  // namespace kem::rds
