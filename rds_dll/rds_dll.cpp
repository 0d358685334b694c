// The exported functions of the encoder library. Nothing here may let a C++
// exception reach the caller: each export catches everything and answers as for
// a failure.
#include "rds_dll.h"

#include "codepage.h"
#include "paths.h"
#include "rds_charset.h"
#include "rds_commands.h"
#include "serial_link.h"
#include "settings_store.h"

#include <QSerialPortInfo>

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

using kem::rds::EncoderStatus;
using kem::rds::SerialLink;
using kem::rds::SettingsStore;

constexpr std::int32_t kPortNameKey = 1;

using kem::protocol::byte;
using kem::protocol::Command;
using kem::protocol::kMaxTextLength;

// The C header's named results as the exported functions' return types.
constexpr std::uint8_t portStatus(RdsPortStatus status) {
    return static_cast<std::uint8_t>(status);
}
constexpr std::int32_t result(RdsResult value) {
    return static_cast<std::int32_t>(value);
}

// The one link of the process: the library is called from one thread, and a port
// belongs to one connection, from OpenPortRDS to ClosePortRDS.
std::unique_ptr<SerialLink>& openLink() {
    static std::unique_ptr<SerialLink> link;
    return link;
}

SettingsStore settings() {
    return SettingsStore(kem::platform::settingsFilePath());
}

std::string_view textArg(const char* text) {
    return text ? std::string_view(text) : std::string_view();
}

// The file holds UTF-8; a value that isn't (a file saved by hand in the code page
// itself) is taken as ANSI bytes as it stands.
std::string fileTextToAnsi(const std::string& text) {
    if (!kem::codepage::isUtf8(text))
        return text;
    return kem::codepage::toAnsi(text);
}

std::int32_t send(std::span<const std::uint8_t> bytes) {
    SerialLink* link = openLink().get();
    if (!link)
        return result(RDS_ERR_NO_PORT);
    return link->write(bytes) ? result(RDS_OK) : result(RDS_ERR_WRITE);
}

template <typename Function, typename Result>
Result guarded(Result onFailure, Function&& function) noexcept {
    try {
        return function();
    } catch (...) {
        return onFailure;
    }
}

}  // namespace

extern "C" {

int32_t VerVerif(void) {
    return RDS_DLL_VERSION;
}

uint8_t RDSIniFile(void) {
    return guarded<>(uint8_t{0},
                     [] { return uint8_t{settings().readable() ? uint8_t{1} : uint8_t{0}}; });
}

uint8_t OpenPortRDS(void) {
    return guarded<>(portStatus(RDS_PORT_NOT_OPENED), [] {
        openLink().reset();
        const SettingsStore store = settings();
        openLink() = SerialLink::open(store.readString(kPortNameKey),
                                      kem::rds::LineSettings::fromSettings(store));
        if (!openLink())
            return portStatus(RDS_PORT_NOT_OPENED);
        switch (openLink()->queryStatus()) {
            case EncoderStatus::Running:
                return portStatus(RDS_PORT_OPEN);
            case EncoderStatus::Programming:
                return portStatus(RDS_PORT_PROGRAMMING);
            case EncoderStatus::NoAnswer:
                break;
        }
        return portStatus(RDS_PORT_NOT_OPENED);
    });
}

void ClosePortRDS(void) {
    guarded<>(0, [] {
        openLink().reset();
        return 0;
    });
}

int32_t RDSWrByte(uint8_t value, int32_t /*reserved*/) {
    return guarded<>(result(RDS_ERR_WRITE), [value] { return send(std::span(&value, 1)); });
}

const char* StrOutRDS(const char* text) {
    static std::string result;
    return guarded<>(static_cast<const char*>(""), [text] {
        result = kem::rds::toRdsCharset(textArg(text), kem::codepage::ansiCodePage());
        if (result.size() > kMaxTextLength)
            result.resize(kMaxTextLength);
        return result.c_str();
    });
}

int32_t VaroLine(const char* text) {
    return guarded<>(result(RDS_ERR_WRITE), [text] {
        const std::string_view line = textArg(text).substr(0, kMaxTextLength);
        std::vector<std::uint8_t> bytes{byte(Command::Text),
                                        static_cast<std::uint8_t>(line.size())};
        bytes.insert(bytes.end(), line.begin(), line.end());
        return send(bytes);
    });
}

int32_t VaroAF(uint8_t count, uint8_t af1, uint8_t af2, uint8_t af3) {
    const std::array<std::uint8_t, 5> bytes{byte(Command::Af), count, af1, af2, af3};
    return guarded<>(result(RDS_ERR_WRITE), [&bytes] { return send(bytes); });
}

int32_t VaroPI(uint16_t pi) {
    const std::array<std::uint8_t, 3> bytes{byte(Command::Pi), static_cast<std::uint8_t>(pi >> 8),
                                            static_cast<std::uint8_t>(pi & 0xFF)};
    return guarded<>(result(RDS_ERR_WRITE), [&bytes] { return send(bytes); });
}

int32_t RDSTime(uint8_t hour, uint8_t minute, uint8_t offset) {
    const std::array<std::uint8_t, 3> bytes{hour, minute, offset};
    return guarded<>(result(RDS_ERR_WRITE), [&bytes] { return send(bytes); });
}

const RdsTextList* AllCom(void) {
    static std::vector<std::string> names;
    static std::vector<const char*> pointers;
    static RdsTextList list{0, nullptr};
    return guarded<>(static_cast<const RdsTextList*>(&list), [] {
        names.clear();
        auto add = [](std::string name) {
            if (!name.empty() && std::find(names.begin(), names.end(), name) == names.end())
                names.push_back(std::move(name));
        };
        for (const QSerialPortInfo& port : QSerialPortInfo::availablePorts())
            add(kem::codepage::toAnsi(port.portName().toStdString()));
        // Emulators leave a symlink to their pseudo-terminal in their link folder; a link
        // whose emulator is gone points nowhere and is left out.
        std::error_code error;
        std::vector<std::string> links;
        for (const auto& entry :
             std::filesystem::directory_iterator(kem::platform::emulatorLinkDir(), error)) {
            struct stat target {};
            if (entry.is_symlink(error) && ::stat(entry.path().c_str(), &target) == 0 &&
                S_ISCHR(target.st_mode))
                links.push_back(entry.path().string());
        }
        std::sort(links.begin(), links.end());
        for (std::string& link : links)
            add(kem::codepage::toAnsi(link));

        pointers.clear();
        for (const std::string& name : names)
            pointers.push_back(name.c_str());
        list = RdsTextList{static_cast<int32_t>(pointers.size()), pointers.data()};
        return static_cast<const RdsTextList*>(&list);
    });
}

const char* ReadStIniFile(int32_t key) {
    static std::string result;
    return guarded<>(static_cast<const char*>(""), [key] {
        result = fileTextToAnsi(settings().readString(key));
        return result.c_str();
    });
}

int32_t ReadDigIniFile(int32_t key) {
    return guarded<>(int32_t{0}, [key] { return settings().readNumber(key); });
}

int32_t SaveStIniFile(const char* text, int32_t key) {
    return guarded<>(result(RDS_ERR_SAVE), [text, key] {
        SettingsStore store = settings();
        return store.saveString(key, kem::codepage::fromAnsi(textArg(text))) ? result(RDS_OK)
                                                                             : result(RDS_ERR_SAVE);
    });
}

int32_t SaveInIniFile(int32_t value, int32_t key) {
    return guarded<>(result(RDS_ERR_SAVE), [value, key] {
        SettingsStore store = settings();
        return store.saveNumber(key, value) ? result(RDS_OK) : result(RDS_ERR_SAVE);
    });
}

}  // extern "C"
