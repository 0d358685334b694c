// The [Serial] section reaches the line: each setting read back from the pseudo-terminal
// with tcgetattr() after OpenPortRDS(), and what the library reports for a setting the line
// can't take. Then what closing the port guarantees for bytes the encoder hasn't read yet.
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "case_name.h"
#include "fake_encoder.h"
#include "library_settings.h"
#include "rds_dll.h"
#include "serial_drain.h"
#include "temp_dir.h"

namespace {

using kem::test::FakeEncoder;
using kem::test::LibrarySettings;
using kem::test::TempDir;

// The line as the device shows it now.
termios lineOf(const std::string& device) {
    const int fd = ::open(device.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    termios mode{};
    if (fd < 0 || ::tcgetattr(fd, &mode) != 0)
        throw std::runtime_error("cannot read the line settings of " + device);
    ::close(fd);
    return mode;
}

struct LineCase {
    const char* name;
    const char* section;  // the [Serial] lines
    RdsPortStatus opened;
    speed_t speed;
    tcflag_t controlBits;  // of CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS
    tcflag_t inputBits;    // of IXON | IXOFF | IXANY
};

void PrintTo(const LineCase& c, std::ostream* out) {
    *out << c.name;
}

constexpr tcflag_t kControlMask = CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS;
constexpr tcflag_t kInputMask = IXON | IXOFF | IXANY;

class SerialLine : public testing::TestWithParam<LineCase> {};

TEST_P(SerialLine, SettingsFileReachesTheLine) {
    const LineCase& c = GetParam();
    TempDir dir;
    FakeEncoder encoder;
    LibrarySettings settings(dir, encoder.path());
    settings.append(std::string("[Serial]\n") + c.section);
    ASSERT_EQ(OpenPortRDS(), c.opened);
    if (c.opened != RDS_PORT_OPEN)
        return;
    const termios line = lineOf(encoder.path());
    EXPECT_EQ(::cfgetospeed(&line), c.speed);
    EXPECT_EQ(::cfgetispeed(&line), c.speed);
    EXPECT_EQ(line.c_cflag & kControlMask, c.controlBits) << std::oct << line.c_cflag;
    EXPECT_EQ(line.c_iflag & kInputMask, c.inputBits) << std::oct << line.c_iflag;
    EXPECT_TRUE(line.c_cflag & CLOCAL) << "modem lines are not waited for";
    EXPECT_TRUE(line.c_cflag & CREAD);
    EXPECT_FALSE(line.c_lflag & (ICANON | ECHO)) << "raw: bytes pass unchanged";
    EXPECT_FALSE(line.c_oflag & OPOST);
}

INSTANTIATE_TEST_SUITE_P(
    Settings, SerialLine,
    testing::Values(
        LineCase{"Defaults", "", RDS_PORT_OPEN, B9600, CS8, 0},
        LineCase{"Baud50", "Baud=50\n", RDS_PORT_OPEN, B50, CS8, 0},
        LineCase{"Baud19200", "Baud=19200\n", RDS_PORT_OPEN, B19200, CS8, 0},
        LineCase{"Baud115200", "Baud=115200\n", RDS_PORT_OPEN, B115200, CS8, 0},
        LineCase{"Baud4000000", "Baud=4000000\n", RDS_PORT_OPEN, B4000000, CS8, 0},
        LineCase{"BaudWithComment", "Baud = 57600 ; the encoder's\n", RDS_PORT_OPEN, B57600, CS8,
                 0},
        // No termios speed: the port is not opened at some other speed.
        LineCase{"UnlistedBaud", "Baud=12345\n", RDS_PORT_NOT_OPENED, 0, 0, 0},
        LineCase{"StopBitsOne", "StopBits=1\n", RDS_PORT_OPEN, B9600, CS8, 0},
        LineCase{"StopBitsTwo", "StopBits=2\n", RDS_PORT_OPEN, B9600, CS8 | CSTOPB, 0},
        // termios has no one and a half: two, as serial drivers do.
        LineCase{"StopBitsOneAndHalf", "StopBits=1.5\n", RDS_PORT_OPEN, B9600, CS8 | CSTOPB, 0},
        LineCase{"FlowNone", "FlowControl=None\n", RDS_PORT_OPEN, B9600, CS8, 0},
        LineCase{"FlowHardware", "FlowControl=Hardware\n", RDS_PORT_OPEN, B9600, CS8 | CRTSCTS, 0},
        LineCase{"FlowSoftware", "FlowControl=Software\n", RDS_PORT_OPEN, B9600, CS8, IXON | IXOFF},
        LineCase{"AllTogether", "Baud=38400\nStopBits=2\nFlowControl=hardware\nParity=None\n",
                 RDS_PORT_OPEN, B38400, CS8 | CSTOPB | CRTSCTS, 0},
        // A pseudo-terminal takes no parity and only eight data bits: it drops PARENB (PARODD and
        // CMSPAR stay, meaning nothing without it) and keeps CS8. The library doesn't read the
        // line back, so it reports the port open all the same.
        LineCase{"ParityEven", "Parity=Even\n", RDS_PORT_OPEN, B9600, CS8, 0},
        LineCase{"ParityOdd", "Parity=Odd\n", RDS_PORT_OPEN, B9600, CS8 | PARODD, 0},
        LineCase{"ParitySpace", "Parity=Space\n", RDS_PORT_OPEN, B9600, CS8 | CMSPAR, 0},
        LineCase{"ParityMark", "Parity=Mark\n", RDS_PORT_OPEN, B9600, CS8 | CMSPAR | PARODD, 0},
        LineCase{"ParityEvenAtTheLinesOwnSpeed", "Parity=Even\nBaud=38400\n", RDS_PORT_OPEN, B38400,
                 CS8, 0},
        LineCase{"SevenDataBits", "DataBits=7\n", RDS_PORT_OPEN, B9600, CS8, 0},
        LineCase{"FiveDataBits", "DataBits=5\n", RDS_PORT_OPEN, B9600, CS8, 0}),
    kem::test::caseName<LineCase>);

// An encoder that answers the status query and then reads nothing more until the test asks:
// what the program sent waits in the line.
class SilentEncoder {
public:
    SilentEncoder() {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0)
            throw std::runtime_error("no pseudo-terminal");
        path_ = ::ptsname(master_);
        // Held open, so that the line stays up between the program's open and close.
        device_ = ::open(path_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        termios raw{};
        ::tcgetattr(device_, &raw);
        ::cfmakeraw(&raw);
        ::tcsetattr(device_, TCSANOW, &raw);
        answerer_ = std::thread([this] {
            pollfd entry{master_, POLLIN, 0};
            std::uint8_t query = 0;
            if (::poll(&entry, 1, 5000) == 1 && ::read(master_, &query, 1) == 1) {
                [[maybe_unused]] const ssize_t n = ::write(master_, "R", 1);
            }
        });
    }
    ~SilentEncoder() {
        if (answerer_.joinable())
            answerer_.join();
        ::close(device_);
        ::close(master_);
    }
    SilentEncoder(const SilentEncoder&) = delete;
    SilentEncoder& operator=(const SilentEncoder&) = delete;

    [[nodiscard]] const std::string& path() const { return path_; }
    void waitUntilAnswered() { answerer_.join(); }

    // Everything that waits in the line now.
    [[nodiscard]] std::string readAll() const {
        std::string bytes;
        char buffer[4096];
        pollfd entry{master_, POLLIN, 0};
        while (::poll(&entry, 1, 200) == 1 && (entry.revents & POLLIN)) {
            const ssize_t n = ::read(master_, buffer, sizeof buffer);
            if (n <= 0)
                break;
            bytes.append(buffer, static_cast<std::size_t>(n));
        }
        return bytes;
    }

private:
    int master_ = -1;
    int device_ = -1;
    std::string path_;
    std::thread answerer_;
};

// Closing the port right after the last write neither cuts the bytes off nor throws away
// what the encoder hasn't read yet.
TEST(SerialDrain, BytesTheEncoderHasNotReadSurviveTheClose) {
    TempDir dir;
    SilentEncoder encoder;
    LibrarySettings settings(dir, encoder.path());
    ASSERT_EQ(OpenPortRDS(), RDS_PORT_OPEN);
    encoder.waitUntilAnswered();
    // Byte by byte: a command sent whole would be followed by the status query, which this
    // encoder leaves unanswered.
    std::string expected;
    for (char letter = 'A'; letter <= 'T'; ++letter)
        expected += std::string("\x37\x40") + std::string(64, letter);
    for (const char byte : expected)
        ASSERT_EQ(RDSWrByte(static_cast<uint8_t>(byte), 0), RDS_OK);
    ClosePortRDS();
    EXPECT_EQ(encoder.readAll(), expected);
}

TEST(SerialDrain, NoPortIsNothingToDrain) {
    EXPECT_TRUE(kem::rds::drainOrDiscardOutput(-1, 9600, std::chrono::milliseconds(0)));
}

// A queue that never empties (its reader stopped): the drain gives up after its bound and says
// so, instead of holding the close for ever as tcdrain() would.
TEST(SerialDrain, QueueThatNeverEmptiesIsGivenUp) {
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    const std::string bytes(1000, 'x');
    ASSERT_EQ(::write(pair[0], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    EXPECT_FALSE(kem::rds::drainOrDiscardOutput(pair[0], 115200, std::chrono::milliseconds(20)));
    ::close(pair[0]);
    ::close(pair[1]);
}

}  // namespace
