#include "commands.h"

#include <cstdio>
#include <functional>

#include "byte_protocol.h"
#include "codepage.h"
#include "output_text.h"
#include "settings_io.h"
#include "settings_keys.h"
#include "settings_overlay.h"
#include "show.h"
#include "startup_check.h"
#include "station.h"
#include "whole_number.h"
#include "window_configuration.h"

namespace kem::ctl {
namespace {

constexpr const char* kProgram = "kem-rds-ctl: ";
#if defined(_WIN32)
constexpr const char* kLibraryFile = "RDS_DLL.dll";
#else
constexpr const char* kLibraryFile = "libRDS_DLL.so";
#endif

void fail(const Session& session, const std::string& message) {
    session.err << kProgram << message << std::endl;
}

std::string portName(Session& session) {
    return codepage::codePageToUtf8(
        session.library.readStIniFile(settings::key(settings::StringKey::Port)), session.codePage);
}

// One encoder connection (`run` gets the notices it shows) as an exit status: a failed open
// or a failed write is reported.
ExitStatus connect(Session& session,
                   const std::function<encoder::ConnectionOutcome(const encoder::Notices&)>& run) {
    std::string openMessage;
    const auto keep = [&openMessage](const std::string& text) { openMessage = text; };
    switch (run(encoder::Notices{keep, keep})) {
        case encoder::ConnectionOutcome::PortNotOpened:
            fail(session, openMessage + ": " + portName(session));
            return ExitStatus::PortNotOpened;
        case encoder::ConnectionOutcome::ProgrammingMode:
            fail(session, openMessage + " (" + portName(session) + ")");
            return ExitStatus::ProgrammingMode;
        case encoder::ConnectionOutcome::WriteFailed:
            fail(session, "a write to the encoder on " + portName(session) + " failed");
            return ExitStatus::WriteFailed;
        case encoder::ConnectionOutcome::Sent:
            break;
    }
    return ExitStatus::Done;
}

// The station sent as "Записать" sends it.
ExitStatus send(Session& session, const encoder::Station& station) {
    ExitStatus status = ExitStatus::Done;
    try {
        status = connect(session, [&](const encoder::Notices& notices) {
            return encoder::writeToEncoder(session.library, station, notices);
        });
    } catch (const ConversionError& error) {
        fail(session, std::string("a stored alternative frequency can't be sent: ") + error.what() +
                          " (" + session.settingsPath + ")");
        return ExitStatus::Failed;
    }
    if (status == ExitStatus::Done && session.verbose)
        session.out << "Sent the configuration to " << portName(session) << std::endl;
    return status;
}

// The window's start-up checks: a library recent enough, and a settings file to load.
bool usable(Session& session) {
    const encoder::StartupCheck check = encoder::checkStartup(session.library);
    if (check.libraryOutdated)
        fail(session, std::string(encoder::kUpdateLibraryMessage) + " (" + kLibraryFile +
                          " is older than this program)");
    else if (check.settingsMissing)
        fail(session, std::string(encoder::kNoSettingsFileMessage) + " " + session.settingsPath);
    return check.passed();
}

// The stored PI is one the encoder should get: a text of four hex digits. The window sends
// what its field reads; a timer or a playout system has nobody to see a mistyped PI go out.
bool sendablePi(Session& session) {
    const std::string stored =
        session.library.readStIniFile(settings::key(settings::StringKey::ProgrammeIdentification));
    if (encoder::isFourHexDigits(stored))
        return true;
    fail(session, "the stored PI \"" + codepage::codePageToUtf8(stored, session.codePage) +
                      "\" is not four hexadecimal digits; nothing sent (" + session.settingsPath +
                      ")");
    return false;
}

// The configuration the window shows after loading the settings from `library`.
encoder::Configuration loaded(Session& session, encoder::EncoderLibrary& library) {
    return windowConfiguration(settings::loadFromSettings(library, session.codePage),
                               session.codePage);
}

}  // namespace

ExitStatus runWrite(Session& session) {
    if (!usable(session) || !sendablePi(session))
        return ExitStatus::Failed;
    SettingsOverlay readOnly(session.library);
    return send(session, encoder::stationFromFields(loaded(session, readOnly), session.codePage));
}

ExitStatus runText(Session& session, std::string_view utf8Text) {
    const std::string ansi = codepage::utf8ToCodePage(utf8Text, session.codePage);
    if (ansi.empty()) {
        fail(session, "the text is empty; nothing sent");
        return ExitStatus::Usage;
    }
    if (ansi.size() > protocol::kMaxTextLength) {
        fail(session, "warning: the text is " + std::to_string(ansi.size()) + " bytes in " +
                          session.codePage + "; only the first " +
                          std::to_string(protocol::kMaxTextLength) + " are kept");
    }

    // Checked before the load, which stores defaults for an empty stored text.
    if (!usable(session) || !sendablePi(session))
        return ExitStatus::Failed;
    encoder::Station station =
        encoder::stationFromFields(loaded(session, session.library), session.codePage);
    station.outputText = panels::laidOutText(ansi);
    const std::string& stored = station.outputText;
    const bool savedAll = !encoder::writeFailed(
        session.library.saveStIniFile(stored, settings::key(settings::StringKey::OutputText)));
    if (!savedAll)
        fail(session, "the settings file " + session.settingsPath + " could not be saved");
    else if (session.verbose)
        session.out << "Stored the output text \""
                    << codepage::codePageToUtf8(stored, session.codePage) << "\"" << std::endl;

    const ExitStatus sent = send(session, station);
    if (sent != ExitStatus::Done)
        return sent;
    return savedAll ? ExitStatus::Done : ExitStatus::SaveFailed;
}

ExitStatus runClock(Session& session, const encoder::ClockBytes& bytes) {
    if (!usable(session))
        return ExitStatus::Failed;
    const ExitStatus status = connect(session, [&](const encoder::Notices& notices) {
        return encoder::setClock(session.library, bytes, notices);
    });
    if (status == ExitStatus::Done && session.verbose) {
        char line[96];
        std::snprintf(line, sizeof line,
                      "Set the encoder's clock: %02u:%02u UTC, offset %d half hours\n",
                      unsigned{bytes.hour}, unsigned{bytes.minute},
                      static_cast<int>(static_cast<std::int8_t>(bytes.offset)));
        session.out << line << std::flush;
    }
    return status;
}

ExitStatus runShow(Session& session, bool json) {
    if (!usable(session))
        return ExitStatus::Failed;
    SettingsOverlay readOnly(session.library);
    const encoder::Configuration configuration = loaded(session, readOnly);
    const ProtocolName protocol = session.library.protocolName();
    session.out << (json ? configurationJson(configuration, protocol)
                         : describeConfiguration(configuration, protocol));
    return ExitStatus::Done;
}

}  // namespace kem::ctl
