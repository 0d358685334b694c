// The encoder link on Linux: termios for serial devices, non-blocking sockets for TCP and UDP
// (SOCK_CLOEXEC, getaddrinfo_a for a lookup with a deadline), poll() for every wait.
#include <fcntl.h>
#include <locale.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "encoder_link.h"
#include "files.h"
#include "serial_drain.h"

namespace kem::rds {
namespace {

using platform::UniqueHandle;
using Clock = std::chrono::steady_clock;

// The system's words for `error`, in English whatever the host's locale: the library's texts
// cross in the ANSI code page, and the program translates the ones it knows.
std::string errorText(int error) {
    static const locale_t c = ::newlocale(LC_ALL_MASK, "C", locale_t{});
    if (c == locale_t{})
        return "error " + std::to_string(error);
    return ::strerror_l(error, c);
}

// The milliseconds left until `deadline`, for poll(); 0 once it has passed.
int millisecondsLeft(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, INT_MAX));
}

// Waits for `events` on `fd` until `deadline`; false when it passed first. An error or hang-up
// counts as ready: the call that follows reports it.
bool waitFor(int fd, short events, Clock::time_point deadline) {
    for (;;) {
        pollfd entry{fd, events, 0};
        const int ready = ::poll(&entry, 1, millisecondsLeft(deadline));
        if (ready > 0)
            return true;
        if (ready == 0 || errno != EINTR)
            return false;
    }
}

// ---- serial ----

struct BaudRate {
    std::int32_t baud;
    speed_t speed;
};

constexpr BaudRate kBaudRates[] = {
    {50, B50},           {75, B75},           {110, B110},         {134, B134},
    {150, B150},         {200, B200},         {300, B300},         {600, B600},
    {1200, B1200},       {1800, B1800},       {2400, B2400},       {4800, B4800},
    {9600, B9600},       {19200, B19200},     {38400, B38400},     {57600, B57600},
    {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000},
    {1500000, B1500000}, {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000},
    {3500000, B3500000}, {4000000, B4000000},
};

bool configure(int fd, const LineSettings& line) {
    termios mode{};
    if (::tcgetattr(fd, &mode) != 0)
        return false;
    ::cfmakeraw(&mode);
    const BaudRate* rate = nullptr;
    for (const BaudRate& candidate : kBaudRates)
        if (candidate.baud == line.baud)
            rate = &candidate;
    if (!rate || ::cfsetispeed(&mode, rate->speed) != 0 || ::cfsetospeed(&mode, rate->speed) != 0)
        return false;
    mode.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS | CMSPAR);
    mode.c_cflag |= CLOCAL | CREAD;
    switch (line.dataBits) {
        case 5:
            mode.c_cflag |= CS5;
            break;
        case 6:
            mode.c_cflag |= CS6;
            break;
        case 7:
            mode.c_cflag |= CS7;
            break;
        default:
            mode.c_cflag |= CS8;
            break;
    }
    switch (line.parity) {
        case Parity::Even:
            mode.c_cflag |= PARENB;
            break;
        case Parity::Odd:
            mode.c_cflag |= PARENB | PARODD;
            break;
        case Parity::Space:
            mode.c_cflag |= PARENB | CMSPAR;
            break;
        case Parity::Mark:
            mode.c_cflag |= PARENB | CMSPAR | PARODD;
            break;
        case Parity::None:
            break;
    }
    // termios has no 1.5 stop bits: two it is, as serial drivers do.
    if (line.stopBits != StopBits::One)
        mode.c_cflag |= CSTOPB;
    mode.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    if (line.flowControl == FlowControl::Hardware)
        mode.c_cflag |= CRTSCTS;
    if (line.flowControl == FlowControl::Software)
        mode.c_iflag |= IXON | IXOFF;
    mode.c_cc[VMIN] = 0;
    mode.c_cc[VTIME] = 0;
    return ::tcsetattr(fd, TCSANOW, &mode) == 0;
}

// Unix 98 pseudo-terminal slaves (/dev/pts/N) have majors 136 to 143 on Linux.
bool isPseudoTerminal(const struct stat& status, const std::string& path) {
    const unsigned int deviceMajor = major(status.st_rdev);
    return path.starts_with("/dev/pts/") || (deviceMajor >= 136 && deviceMajor <= 143);
}

class SerialLink final : public EncoderLink {
public:
    SerialLink(UniqueHandle fd, std::int32_t baud) : EncoderLink(std::move(fd)), baud_(baud) {}
    // The last command may still be on its way down the line: give it the time the line needs,
    // bounded, so that closing neither cuts it off nor hangs.
    ~SerialLink() override { drainOrDiscardOutput(handle(), baud_, kWriteTimeout); }
    SerialLink(const SerialLink&) = delete;
    SerialLink& operator=(const SerialLink&) = delete;

    void discardInput() override {
        ::tcflush(handle(), TCIFLUSH);
        EncoderLink::discardInput();
    }

    [[nodiscard]] std::chrono::milliseconds timeOnLine(std::size_t bytes) const override {
        return rds::timeOnLine(bytes, baud_);
    }

private:
    std::int32_t baud_;
};

std::unique_ptr<EncoderLink> openSerial(const std::string& name, const LineSettings& line,
                                        std::string& failure) {
    const auto fail = [&failure](std::string why) {
        failure = std::move(why);
        return nullptr;
    };
    if (name.empty())
        return fail("no port is set");
    // The lock and the checks below are on the device itself, whatever link names it.
    const std::string given = name.find('/') == std::string::npos ? "/dev/" + name : name;
    char* resolved = ::realpath(given.c_str(), nullptr);
    if (!resolved)
        return fail(errorText(errno));
    const std::string device(resolved);
    std::free(resolved);
    UniqueHandle fd(
        ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW));
    struct stat status {};
    if (!fd.valid() || ::fstat(fd.get(), &status) != 0)
        return fail(errorText(errno));
    if (!S_ISCHR(status.st_mode))
        return fail(kNotSerialCause);
    // A pseudo-terminal is a process's, not a port: only one of the caller's own is opened (a
    // stale emulator link may name a pseudo-terminal that another user has since).
    if (isPseudoTerminal(status, device) && status.st_uid != ::geteuid())
        return fail("a pseudo-terminal of another user");
    if (!platform::lockWithin(fd, EncoderLink::kBusyWait))
        return fail(kBusyCause);
    if (!configure(fd.get(), line))
        return fail(kLineSettingsCause);
    auto link = std::make_unique<SerialLink>(std::move(fd), line.baud);
    link->discardInput();
    return link;
}

// ---- sockets ----

class SocketLink : public EncoderLink {
public:
    explicit SocketLink(UniqueHandle fd) : EncoderLink(std::move(fd)) {}

protected:
    long sendSome(std::span<const std::uint8_t> bytes) override {
        // A peer that is gone must not end the host program with SIGPIPE.
        return ::send(handle(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
    }
};

class TcpLink final : public SocketLink {
public:
    explicit TcpLink(UniqueHandle fd) : SocketLink(std::move(fd)) {}
    // What the peer sent and nobody read would make the close a reset, which may cost the
    // peer the last frame; read it away and close the sending side first.
    ~TcpLink() override {
        discardInput();
        ::shutdown(handle(), SHUT_WR);
    }
    TcpLink(const TcpLink&) = delete;
    TcpLink& operator=(const TcpLink&) = delete;
};

class UdpLink final : public SocketLink {
public:
    explicit UdpLink(UniqueHandle fd) : SocketLink(std::move(fd)) {}
};

struct AddressListDeleter {
    void operator()(addrinfo* list) const { ::freeaddrinfo(list); }
};
using AddressList = std::unique_ptr<addrinfo, AddressListDeleter>;

// The addresses of `host`, looked up without waiting longer than `deadline`: a numeric
// address at once, a name through the asynchronous resolver. A lookup still running at the
// deadline is cancelled or, when it can't be, left to finish on its own.
AddressList resolve(const std::string& host, std::uint16_t port, int socketType,
                    Clock::time_point deadline) {
    struct Lookup {
        std::string host;
        std::string service;
        addrinfo hints{};
        gaicb request{};
    };
    auto lookup = std::make_unique<Lookup>();
    lookup->host = host;
    lookup->service = std::to_string(port);
    lookup->hints.ai_socktype = socketType;
    lookup->hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), lookup->service.c_str(), &lookup->hints, &found) == 0)
        return AddressList(found);

    lookup->hints.ai_flags = AI_NUMERICSERV | AI_ADDRCONFIG;
    lookup->request.ar_name = lookup->host.c_str();
    lookup->request.ar_service = lookup->service.c_str();
    lookup->request.ar_request = &lookup->hints;
    gaicb* requests[] = {&lookup->request};
    if (::getaddrinfo_a(GAI_NOWAIT, requests, 1, nullptr) != 0)
        return nullptr;
    while (::gai_error(&lookup->request) == EAI_INPROGRESS) {
        const int left = millisecondsLeft(deadline);
        if (left == 0)
            break;
        const timespec timeout{left / 1000, (left % 1000) * 1'000'000L};
        ::gai_suspend(requests, 1, &timeout);
    }
    if (::gai_error(&lookup->request) == EAI_INPROGRESS &&
        ::gai_cancel(&lookup->request) != EAI_ALLDONE) {
        if (::gai_error(&lookup->request) == EAI_INPROGRESS)
            (void)lookup.release();  // still in the resolver's hands
        return nullptr;
    }
    if (::gai_error(&lookup->request) != 0)
        return nullptr;
    return AddressList(lookup->request.ar_result);
}

// A socket connected to the first address of `list` that takes it before `deadline`; when none
// does, `failure` says why the last one didn't.
UniqueHandle connectFirst(const addrinfo* list, Clock::time_point deadline, std::string& failure) {
    failure = kNoConnectionCause;
    for (const addrinfo* entry = list; entry; entry = entry->ai_next) {
        UniqueHandle fd(
            ::socket(entry->ai_family, entry->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                     entry->ai_protocol),
            platform::HandleKind::Socket);
        if (!fd.valid()) {
            failure = errorText(errno);
            continue;
        }
        if (::connect(fd.get(), entry->ai_addr, entry->ai_addrlen) != 0) {
            if (errno != EINPROGRESS) {
                failure = errorText(errno);
                continue;
            }
            if (!waitFor(fd.get(), POLLOUT, deadline)) {
                failure = kNoConnectionCause;
                continue;
            }
            int error = 0;
            socklen_t size = sizeof error;
            if (::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &error, &size) != 0)
                error = errno;
            if (error != 0) {
                failure = errorText(error);
                continue;
            }
        }
        return fd;
    }
    return UniqueHandle();
}

std::unique_ptr<EncoderLink> openSocket(const PortAddress& address, std::string& failure) {
    const bool tcp = address.transport == Transport::Tcp;
    const auto deadline = Clock::now() + EncoderLink::kConnectTimeout;
    const AddressList list =
        resolve(address.host, address.port, tcp ? SOCK_STREAM : SOCK_DGRAM, deadline);
    if (!list) {
        failure = kHostNotFoundCause;
        return nullptr;
    }
    UniqueHandle fd = connectFirst(list.get(), deadline, failure);
    if (!fd.valid())
        return nullptr;
    if (tcp) {
        const int on = 1;
        ::setsockopt(fd.get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        return std::make_unique<TcpLink>(std::move(fd));
    }
    return std::make_unique<UdpLink>(std::move(fd));
}

}  // namespace

std::unique_ptr<EncoderLink> EncoderLink::open(const PortAddress& address, const LineSettings& line,
                                               std::string& failure) {
    if (address.transport == Transport::Serial)
        return openSerial(address.device, line, failure);
    return openSocket(address, failure);
}

long EncoderLink::sendSome(std::span<const std::uint8_t> bytes) {
    return ::write(handle(), bytes.data(), bytes.size());
}

bool EncoderLink::write(std::span<const std::uint8_t> bytes) {
    if (broken_)
        return false;
    const auto deadline = Clock::now() + kWriteTimeout;
    while (!bytes.empty()) {
        const long sent = sendSome(bytes);
        if (sent > 0) {
            bytes = bytes.subspan(static_cast<std::size_t>(sent));
            continue;
        }
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) &&
            waitFor(handle(), POLLOUT, deadline))
            continue;
        broken_ = true;
        return false;
    }
    return true;
}

std::span<const std::uint8_t> EncoderLink::read(std::chrono::milliseconds wait) {
    if (broken_)
        return {};
    const auto deadline = Clock::now() + wait;
    for (;;) {
        if (!waitFor(handle(), POLLIN, deadline))
            return {};
        const ssize_t count = ::read(handle(), input_.data(), input_.size());
        if (count > 0)
            return std::span(input_).first(static_cast<std::size_t>(count));
        if (count < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK))
            continue;
        // The end of a TCP stream, a pseudo-terminal whose far end closed (EIO), a refused
        // datagram: the encoder is gone.
        broken_ = true;
        return {};
    }
}

void EncoderLink::discardInput() {
    // Bounded, so that a peer that floods the line can't keep the caller here.
    constexpr int kMostReads = 64;
    for (int i = 0; i < kMostReads && !broken_; ++i) {
        const ssize_t count = ::read(handle(), input_.data(), input_.size());
        if (count <= 0)
            return;
    }
}

}  // namespace kem::rds
