// "Обновить" end to end: the real window, the real library, the emulator over a
// pseudo-terminal.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include "clock.h"
#include "emulator_process.h"
#include "encoder_library.h"
#include "forwarding_library.h"
#include "mainform.h"
#include "recording_dialogs.h"
#include "recording_library.h"
#include "scoped_env.h"
#include "temp_dir.h"

namespace {

using kem::test::EmulatorProcess;
using kem::test::RecordingDialogs;
using kem::test::TempDir;

class ClockButtonTest : public testing::Test {
protected:
    // Stores the port before the form is built, and empties the recorded boxes after that, so a
    // test sees only boxes from showing the form onward. It returns void because ASSERT_TRUE
    // requires that, so the clock readings go out through before_ and after_.
    void pressUpdate(const std::string& port) {
        library_->saveStIniFile(port, 1);
        kem::app::TMainForm form(*library_, dialogs_);
        dialogs_.boxes.clear();
        form.show();
        form.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
        // The minute can turn during the click: with 12:59 read here and 13:00 afterwards, either
        // may be the time sent, so both readings are kept.
        before_ = kem::encoder::clockBytesNow();
        QTest::mouseClick(form.TimeButton, Qt::LeftButton);
        after_ = kem::encoder::clockBytesNow();
    }

    // Declared ahead of settingsEnv_, whose initializer calls dir_.file(); members are initialized
    // in declaration order.
    TempDir dir_;
    std::unique_ptr<kem::encoder::EncoderLibrary> library_ = kem::encoder::linkedRdsDll();
    RecordingDialogs dialogs_;
    kem::encoder::ClockBytes before_, after_;
    // Half an hour off a whole hour, so that the offset shows whether it is taken whole.
    kem::test::ScopedEnv zone_{"TZ", "Asia/Kolkata"};
    kem::test::ScopedEnv settingsEnv_{"RDS_DLL_INI", dir_.file("rds_dll.ini")};
};

TEST_F(ClockButtonTest, SetsTheEncoderClockToTheUtcMinuteAndTheZoneOffset) {
    EmulatorProcess emulator(dir_.path());
    pressUpdate(emulator.linkPath());
    EXPECT_TRUE(dialogs_.boxes.empty());
    // The emulator runs beside the test, so its state is polled until the clock command has been
    // counted.
    const auto state = emulator.waitForState(
        [](const kem::test::EmulatorState& s) { return s.number("clock_set") == 1; });
    ASSERT_TRUE(state) << emulator.standardError();
    const auto matches = [&](const kem::encoder::ClockBytes& b) {
        // The state holds the date as one number, high byte first: 0xB7 and 0x06 make 183 * 256 +
        // 6 = 46854.
        return state->number("date_word") == b.dateHigh * 256 + b.dateLow &&
               state->number("hour") == b.hour && state->number("minute") == b.minute;
    };
    // Date, hour and minute must all fit the same reading; a mix of the two would not pass.
    EXPECT_TRUE(matches(before_) || matches(after_)) << "the UTC date and minute of the press";
    // 5.5 hours times two is 11; an offset cut to whole hours would give 10.
    EXPECT_EQ(state->number("offset"), 11) << "UTC+5:30 in half hours";
}

TEST_F(ClockButtonTest, ProgrammingModeShowsItsMessageAndSendsNothing) {
    EmulatorProcess emulator(dir_.path(), {"--programming"});
    pressUpdate(emulator.linkPath());
    ASSERT_EQ(dialogs_.boxes.size(), 1u);
    EXPECT_EQ(dialogs_.boxes[0].text, QStringLiteral("Ошибка. Установлен режим программировая!"));
    ASSERT_TRUE(emulator.waitForCommands(1));
    // A second command would arrive after the first, so the count is read only after this pause.
    QTest::qWait(100);
    const auto state = emulator.state();
    EXPECT_EQ(state.number("commands"), 1) << "only the status query";
    EXPECT_EQ(state.number("clock_set"), 0);
}

// A loopback TCP port that nothing listens on.
std::string refusingAddress() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // Zeroed, so the port is 0 and bind picks a free one, which getsockname then reports. The
    // socket is closed without ever listening, so a connection to that port is refused.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), size);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    ::close(fd);
    return "tcp://127.0.0.1:" + std::to_string(ntohs(address.sin_port));
}

// One row per cause; name also becomes the test's suffix, so it must be unique and free of spaces.
struct OpenFailureCase {
    const char* name;
    bool refusedTcp;    // otherwise a device that doesn't exist
    bool olderLibrary;  // a stand-in over the library that offers no RDSLastError
    const char* message;
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name instead of its raw
// bytes.
void PrintTo(const OpenFailureCase& c, std::ostream* os) {
    *os << c.name;
}

class ClockButtonOpenFailureTest : public ClockButtonTest,
                                   public testing::WithParamInterface<OpenFailureCase> {};

TEST_P(ClockButtonOpenFailureTest, APortThatWontOpenShowsItsMessageAndCause) {
    const OpenFailureCase& c = GetParam();
    // The swap has to come before pressUpdate, which stores the port through library_ and binds
    // the form to it.
    if (c.olderLibrary)
        library_ = std::make_unique<kem::test::ForwardingLibrary>();
    pressUpdate(c.refusedTcp ? refusingAddress() : dir_.file("no-such-port"));
    // An assertion rather than an expectation, because the next line indexes the first box.
    ASSERT_EQ(dialogs_.boxes.size(), 1u);
    EXPECT_EQ(dialogs_.boxes[0].text, QString::fromUtf8(c.message));
}

// The first and last rows open the same missing device, so only the library differs: without
// RDSLastError the message loses its cause in parentheses.
INSTANTIATE_TEST_SUITE_P(
    Causes, ClockButtonOpenFailureTest,
    testing::Values(
        OpenFailureCase{"MissingDevice", false, false,
                        "Ошибка открытия порта (нет такого устройства)"},
        OpenFailureCase{"RefusedTcp", true, false, "Ошибка открытия порта (в соединении отказано)"},
        OpenFailureCase{"LibraryWithoutTheCause", false, true, "Ошибка открытия порта"}),
    [](const auto& row) { return std::string(row.param.name); });

}  // namespace
