// The exported functions of the encoder library. Nothing here may let a C++
// exception reach the caller: each export catches everything and answers as for
// a failure.
#include "rds_dll.h"

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "byte_protocol.h"
#include "codepage.h"
#include "encoder_link.h"
#include "encoder_session.h"
#include "encoder_settings.h"
#include "paths.h"
#include "rds_charset.h"
#include "rt_plus_item.h"
#include "serial_ports.h"
#include "settings_store.h"

namespace {

using kem::rds::EncoderSession;
using kem::rds::SettingsStore;

constexpr std::int32_t kPortNameKey = 1;
// What RDSProtocol() names when the settings choose none: the byte protocol.
constexpr const char* kDefaultProtocolName = "KEM";

using kem::protocol::kMaxTextLength;

// The C header's named results as the exported functions' return types.
constexpr std::uint8_t portStatus(RdsPortStatus status) {
    return static_cast<std::uint8_t>(status);
}
constexpr std::int32_t result(RdsResult value) {
    return static_cast<std::int32_t>(value);
}

// The one connection of the process: the library is called from one thread, and a port
// belongs to one connection, from OpenPortRDS to ClosePortRDS.
std::unique_ptr<EncoderSession>& openSession() {
    static std::unique_ptr<EncoderSession> session;
    return session;
}

// The text the last VaroLine of the open connection sent, which RT+ tags refer to; none before
// the first.
std::optional<std::string>& lastLine() {
    static std::optional<std::string> line;
    return line;
}

// Why the last OpenPortRDS did not open a running encoder; empty after one that did.
std::string& lastFailure() {
    static std::string failure;
    return failure;
}

SettingsStore settings() {
    return SettingsStore(kem::platform::settingsFilePath(),
                         kem::platform::defaultSettingsFilePaths());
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

// Runs `write` on the open connection.
template <typename Write>
std::int32_t send(Write&& write) {
    EncoderSession* session = openSession().get();
    if (!session)
        return result(RDS_ERR_NO_PORT);
    return static_cast<std::int32_t>(write(*session));
}

// Opens the port the settings name, in the protocol they choose; nothing when a setting can't
// be used or the port won't open, and `failure` says why.
std::unique_ptr<EncoderSession> openConfiguredSession(std::string& failure) {
    const SettingsStore store = settings();
    const auto encoder = kem::rds::EncoderSettings::fromSettings(store);
    const std::string port = store.readString(kPortNameKey);
    const auto address = kem::rds::parsePortAddress(port);
    if (!encoder) {
        failure = "the settings choose a protocol the library does not know";
        return nullptr;
    }
    if (!address) {
        failure = port.empty() ? "no port is set" : "not a port address";
        return nullptr;
    }
    auto link =
        kem::rds::EncoderLink::open(*address, kem::rds::LineSettings::fromSettings(store), failure);
    if (!link)
        return nullptr;
    return kem::rds::makeSession(std::move(link), *encoder);
}

// Why an open port gave `status`; empty for a running encoder.
const char* greetingFailure(RdsPortStatus status) {
    switch (status) {
        case RDS_PORT_OPEN:
            return "";
        case RDS_PORT_PROGRAMMING:
            return "the encoder is in programming mode";
        case RDS_PORT_NOT_OPENED:
            break;
    }
    return "no answer from the encoder";
}

// Text the encoder holds, in the RDS character set, as ANSI text of the process, one byte a
// character (fromRdsCharset): at most `characters` of them.
std::string encoderTextToAnsi(std::string_view text, std::size_t characters) {
    return kem::rds::fromRdsCharset(text.substr(0, characters), kem::codepage::ansiCodePage());
}

// The C buffers hold a text's characters, one byte each, and the terminating zero.
static_assert(sizeof(RdsEncoderConfig::ps) == kem::protocol::kPsLength + 1);
static_assert(sizeof(RdsEncoderConfig::radioText) == kMaxTextLength + 1);
static_assert(sizeof(RdsEncoderConfig::dynamicPs) == kMaxTextLength + 1);

// `text` into a C buffer of `size` bytes, zero-terminated.
template <std::size_t size>
void copyText(const std::string& text, char (&buffer)[size]) {
    const std::size_t length = std::min(text.size(), size - 1);
    std::copy_n(text.begin(), length, buffer);
    buffer[length] = '\0';
}

// A text read from the open connection by `read`, kept until the next call of the same export;
// `status` (when not null) takes the result.
template <typename Read>
const char* readText(std::string& kept, int32_t* status, Read&& read) {
    kept.clear();
    std::string text;
    const std::int32_t got = send([&](EncoderSession& s) { return read(s, text); });
    if (got == result(RDS_OK))
        kept = std::move(text);
    if (status)
        *status = got;
    return kept.c_str();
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
        openSession().reset();
        lastLine().reset();
        lastFailure() = "the library failed";  // until the open says otherwise
        std::string failure;
        openSession() = openConfiguredSession(failure);
        if (!openSession()) {
            lastFailure() = kem::codepage::toAnsi(failure);
            return portStatus(RDS_PORT_NOT_OPENED);
        }
        const RdsPortStatus status = openSession()->greet();
        lastFailure() = greetingFailure(status);
        return portStatus(status);
    });
}

void ClosePortRDS(void) {
    guarded<>(0, [] {
        openSession().reset();
        lastLine().reset();
        return 0;
    });
}

int32_t RDSWrByte(uint8_t value, int32_t /*reserved*/) {
    return guarded<>(result(RDS_ERR_WRITE), [value] {
        return send([&](EncoderSession& s) { return s.writeByte(value); });
    });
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
        return send([&](EncoderSession& s) {
            lastLine() = std::string(line);
            return s.line(line);
        });
    });
}

int32_t VaroAF(uint8_t count, uint8_t af1, uint8_t af2, uint8_t af3) {
    return guarded<>(result(RDS_ERR_WRITE), [=] {
        return send(
            [=](EncoderSession& s) { return s.alternativeFrequencies(count, af1, af2, af3); });
    });
}

int32_t VaroPI(uint16_t pi) {
    return guarded<>(result(RDS_ERR_WRITE), [pi] {
        return send([pi](EncoderSession& s) { return s.programmeIdentification(pi); });
    });
}

int32_t RDSTime(uint8_t hour, uint8_t minute, uint8_t offset) {
    return guarded<>(result(RDS_ERR_WRITE), [=] {
        return send([=](EncoderSession& s) { return s.time(hour, minute, offset); });
    });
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
        for (const kem::platform::SerialPort& port : kem::platform::serialPorts())
            add(kem::codepage::toAnsi(port.name));
        // Emulators leave a link to their pseudo-terminal in their link folder.
        for (const std::string& link :
             kem::platform::liveEmulatorLinks(kem::platform::emulatorLinkDir()))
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

const char* RDSProtocol(void) {
    static std::string result;
    return guarded<>(static_cast<const char*>(kDefaultProtocolName), [] {
        const auto stored = settings().readRaw("Encoder", "Protocol");
        result = stored && !stored->empty() ? fileTextToAnsi(*stored) : kDefaultProtocolName;
        return result.c_str();
    });
}

int32_t VaroPS(const char* text) {
    return guarded<>(result(RDS_ERR_WRITE), [text] {
        const std::string_view name = textArg(text).substr(0, kem::protocol::kPsLength);
        return send([&](EncoderSession& s) {
            return name.empty() ? kem::rds::WriteResult::Sent : s.programmeServiceName(name);
        });
    });
}

int32_t VaroRTPlus(uint8_t type1, uint8_t start1, uint8_t length1, uint8_t type2, uint8_t start2,
                   uint8_t length2) {
    return guarded<>(result(RDS_ERR_WRITE), [=] {
        kem::protocol::RtPlusTags tags;
        tags.tags = {kem::protocol::RtPlusTag{type1, start1, length1},
                     kem::protocol::RtPlusTag{type2, start2, length2}};
        return send([&](EncoderSession& s) {
            const std::optional<std::string>& line = lastLine();
            if (!line)
                return kem::rds::WriteResult::BadValue;
            for (std::size_t slot = 0; slot < tags.tags.size(); ++slot) {
                if (!kem::protocol::fitsRtPlus(tags.tags[slot], slot, line->size()))
                    return kem::rds::WriteResult::BadValue;
            }
            if (!s.carriesRadioTextPlus())
                return kem::rds::WriteResult::Sent;
            SettingsStore store = settings();
            // No tag at all: the text carries no item, and the last one, if on air, ends.
            if (tags.tags[0].length == 0 && tags.tags[1].length == 0) {
                const auto ended = kem::rds::itemEnded(store);
                return ended ? s.radioTextPlus(*ended) : kem::rds::WriteResult::Sent;
            }
            return s.radioTextPlus(kem::rds::withItemToggle(store, *line, tags));
        });
    });
}

const char* RDSLastError(void) {
    return guarded<>(static_cast<const char*>(""), [] { return lastFailure().c_str(); });
}

uint8_t RDSAnswers(void) {
    return guarded<>(uint8_t{0}, [] {
        const auto encoder = kem::rds::EncoderSettings::fromSettings(settings());
        return uint8_t{encoder && kem::rds::answersQuestions(*encoder) ? uint8_t{1} : uint8_t{0}};
    });
}

int32_t RDSReadConfig(RdsEncoderConfig* config) {
    return guarded<>(result(RDS_ERR_WRITE), [config] {
        if (!config)
            return result(RDS_ERR_BAD_VALUE);
        *config = RdsEncoderConfig{};
        kem::rds::EncoderConfiguration read;
        const std::int32_t got = send([&](EncoderSession& s) { return s.readConfiguration(read); });
        if (got != result(RDS_OK))
            return got;
        config->fields = read.fields;
        config->pi = read.pi;
        config->tp = read.tp ? 1 : 0;
        config->ta = read.ta ? 1 : 0;
        config->ms = read.ms ? 1 : 0;
        config->pty = read.pty;
        config->di = read.di.bits();
        config->clockTime = read.clockTime ? 1 : 0;
        config->afCount =
            static_cast<uint8_t>(std::min<std::size_t>(read.af.size(), RDS_MAX_AF_CODES));
        std::copy_n(read.af.begin(), config->afCount, config->af);
        copyText(encoderTextToAnsi(read.ps, kem::protocol::kPsLength), config->ps);
        copyText(encoderTextToAnsi(read.radioText, kMaxTextLength), config->radioText);
        copyText(encoderTextToAnsi(read.dynamicPs, kMaxTextLength), config->dynamicPs);
        return got;
    });
}

int32_t RDSReadClock(RdsEncoderClock* clock) {
    return guarded<>(result(RDS_ERR_WRITE), [clock] {
        if (!clock)
            return result(RDS_ERR_BAD_VALUE);
        *clock = RdsEncoderClock{};
        kem::rds::EncoderClock read;
        const std::int32_t got = send([&](EncoderSession& s) { return s.readClock(read); });
        if (got != result(RDS_OK))
            return got;
        clock->year = static_cast<int16_t>(read.year);
        clock->month = static_cast<uint8_t>(read.month);
        clock->day = static_cast<uint8_t>(read.day);
        clock->hour = static_cast<uint8_t>(read.hour);
        clock->minute = static_cast<uint8_t>(read.minute);
        clock->second = static_cast<uint8_t>(read.second);
        clock->offsetHalfHours = static_cast<int8_t>(read.offsetHalfHours);
        clock->zone = static_cast<uint8_t>(read.utc ? RDS_CLOCK_UTC : RDS_CLOCK_LOCAL);
        return got;
    });
}

const char* RDSReadVersion(int32_t* status) {
    static std::string kept;
    return guarded<>(static_cast<const char*>(""), [status] {
        // The firmware names itself in plain ASCII: kept as it stands, control bytes as spaces.
        return readText(kept, status, [](EncoderSession& s, std::string& text) {
            const kem::rds::WriteResult got = s.readVersion(text);
            std::replace_if(
                text.begin(), text.end(),
                [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }, ' ');
            return got;
        });
    });
}

const char* RDSReadOnAirPS(int32_t* status) {
    static std::string kept;
    return guarded<>(static_cast<const char*>(""), [status] {
        return readText(kept, status, [](EncoderSession& s, std::string& text) {
            const kem::rds::WriteResult got = s.readOnAirPs(text);
            text = encoderTextToAnsi(text, kem::protocol::kPsLength);
            return got;
        });
    });
}

}  // extern "C"
