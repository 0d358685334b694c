// The port names RDS_DLL.dll opens on Windows, through its own functions: a COM port by its bare
// name or in the \\.\ namespace, and nothing that is a path to elsewhere. A name such as
// \\host\pipe\x would reach a file share (and give it the user's credentials) before the
// library could see it is no port, so it is refused unopened, with its cause for RDSLastError.
// A named pipe of the test's own stands for the share: it sees whether anyone connected.
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "case_name.h"
#include "rds_dll.h"

namespace {

namespace fs = std::filesystem;
using kem::test::caseName;

constexpr const char* kRefused = "not a port of this computer";
// Stands in for a share's pipe: its name, as the library would be given it, ends each case's
// path where a host is named.
const std::string kPipeName = "kem-rds-port-names-" + std::to_string(::GetCurrentProcessId());

// A pipe server with one instance: once a client has connected, the instance is taken, and
// another client can't open it until the server disconnects it.
class WatchedPipe {
public:
    WatchedPipe()
        : path_(L"\\\\.\\pipe\\" + std::wstring(kPipeName.begin(), kPipeName.end())),
          pipe_(::CreateNamedPipeW(path_.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED,
                                   PIPE_TYPE_BYTE | PIPE_WAIT, 1, 512, 512, 0, nullptr)) {
        if (pipe_ == INVALID_HANDLE_VALUE)
            return;
        // Listening, without waiting for a client: the event tells when one came.
        overlapped_.hEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
        if (!::ConnectNamedPipe(pipe_, &overlapped_)) {
            const DWORD error = ::GetLastError();
            connectedEarly_ = error == ERROR_PIPE_CONNECTED;
        }
    }
    ~WatchedPipe() {
        if (pipe_ != INVALID_HANDLE_VALUE) {
            ::CancelIo(pipe_);
            ::CloseHandle(pipe_);
        }
        if (overlapped_.hEvent)
            ::CloseHandle(overlapped_.hEvent);
    }
    WatchedPipe(const WatchedPipe&) = delete;
    WatchedPipe& operator=(const WatchedPipe&) = delete;

    [[nodiscard]] bool listening() const { return pipe_ != INVALID_HANDLE_VALUE; }
    // Whether a client connected since the server began to listen.
    [[nodiscard]] bool connected() const {
        return connectedEarly_ || ::WaitForSingleObject(overlapped_.hEvent, 0) == WAIT_OBJECT_0;
    }

private:
    std::wstring path_;
    HANDLE pipe_;
    OVERLAPPED overlapped_{};
    bool connectedEarly_ = false;
};

// A settings file of the case's own naming `port`, which the library reads at each open.
class PortSetting {
public:
    explicit PortSetting(const std::string& port) {
        wchar_t temp[MAX_PATH + 1] = {};
        ::GetTempPathW(MAX_PATH, temp);
        file_ =
            fs::path(temp) / ("kem-rds-port-" + std::to_string(::GetCurrentProcessId()) + ".ini");
        // Unquoted: a quoted value would take the backslashes of a device path as escapes.
        std::ofstream(file_, std::ios::binary) << "[Strings]\n1=" << port << "\n";
        ::SetEnvironmentVariableW(L"RDS_DLL_INI", file_.wstring().c_str());
    }
    ~PortSetting() {
        ::SetEnvironmentVariableW(L"RDS_DLL_INI", nullptr);
        std::error_code ignored;
        fs::remove(file_, ignored);
    }
    PortSetting(const PortSetting&) = delete;
    PortSetting& operator=(const PortSetting&) = delete;

private:
    fs::path file_;
};

struct PortCase {
    const char* name;
    std::string port;
    bool refused;  // otherwise opened as a device of this computer: here none exists
};

void PrintTo(const PortCase& c, std::ostream* out) {
    *out << c.name;
}

class PortNameTest : public ::testing::TestWithParam<PortCase> {};

TEST_P(PortNameTest, APathToElsewhereIsRefusedUnopenedWithItsCause) {
    const PortCase& c = GetParam();
    const WatchedPipe pipe;
    ASSERT_TRUE(pipe.listening()) << ::GetLastError();
    const PortSetting setting(c.port);
    EXPECT_EQ(OpenPortRDS(), RDS_PORT_NOT_OPENED);
    const std::string cause = RDSLastError();
    EXPECT_EQ(cause, c.refused ? kRefused : "No such file or directory");
    EXPECT_FALSE(pipe.connected()) << "the library opened " << c.port;
    ClosePortRDS();
}

INSTANTIATE_TEST_SUITE_P(
    Names, PortNameTest,
    ::testing::Values(
        // This computer's ports, none of which exists here (Wine maps COM1 to the console: no
        // case names it).
        PortCase{"BareComName", "COM250", false}, PortCase{"LowerCase", "com251", false},
        PortCase{"DeviceNamespace", "\\\\.\\COM250", false},
        PortCase{"DriversOwnName", "KEMNOSUCHPORT", false},
        // Paths to elsewhere, and to pipes and files here.
        PortCase{"LocalPipe", "\\\\.\\pipe\\" + kPipeName, true},
        PortCase{"UncPipe", "\\\\localhost\\pipe\\" + kPipeName, true},
        PortCase{"UncPipeForwardSlashes", "//localhost/pipe/" + kPipeName, true},
        PortCase{"UncShare", "\\\\fileserver\\share\\port", true},
        PortCase{"LongPathUnc", "\\\\?\\UNC\\localhost\\pipe\\" + kPipeName, true},
        PortCase{"LongPathDevice", "\\\\?\\COM250", true},
        PortCase{"DeviceNamespaceUnc", "\\\\.\\UNC\\localhost\\pipe\\" + kPipeName, true},
        PortCase{"DeviceNamespaceGlobalRoot", "\\\\.\\GLOBALROOT\\Device\\Mup\\host\\x", true},
        PortCase{"NtPath", "\\??\\UNC\\localhost\\pipe\\" + kPipeName, true},
        PortCase{"DrivePath", "C:\\windows\\win.ini", true},
        PortCase{"RelativePath", "..\\port", true}, PortCase{"NameWithColon", "COM250:", true},
        PortCase{"DeviceNamespaceAlone", "\\\\.\\", true},
        PortCase{"DeviceNamespaceDotDot", "\\\\.\\..", true}),
    caseName<PortCase>);

}  // namespace
