#include "commands.h"

#include <cstdio>
#include <functional>

#include "byte_protocol.h"
#include "codepage.h"
#include "encoder_readback.h"
#include "messages.h"
#include "off_air.h"
#include "on_air_text.h"
#include "open_failure.h"
#include "output_text.h"
#include "read_back.h"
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
    // The window's texts are this run's language's (messages.h).
    const auto ignore = [](const std::string&) {};
    switch (run(encoder::Notices{ignore, ignore})) {
        case encoder::ConnectionOutcome::PortNotOpened:
            // The library keeps the cause after the port's close.
            fail(session, encoder::withCause(
                              say(session.language, Message::PortNotOpened, {portName(session)}),
                              session.library.lastOpenFailure(), session.language));
            return ExitStatus::PortNotOpened;
        case encoder::ConnectionOutcome::ProgrammingMode:
            fail(session, say(session.language, Message::ProgrammingMode, {portName(session)}));
            return ExitStatus::ProgrammingMode;
        case encoder::ConnectionOutcome::WriteFailed:
            fail(session, say(session.language, Message::WriteFailed, {portName(session)}));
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
        fail(session,
             say(session.language, Message::AfUnsendable, {error.what(), session.settingsPath}));
        return ExitStatus::Failed;
    }
    if (status == ExitStatus::Done && session.verbose)
        session.out << say(session.language, Message::SentConfiguration, {portName(session)})
                    << std::endl;
    return status;
}

// A title: the station's output text with the PS field's name, and the item's RT+ tags after
// the text; nothing else of the station, which has not changed.
ExitStatus sendTitle(Session& session, const encoder::Station& station,
                     const std::optional<encoder::Item>& item) {
    const ExitStatus status = connect(session, [&](const encoder::Notices& notices) {
        return encoder::writeTitleToEncoder(session.library, station, notices, item);
    });
    if (status == ExitStatus::Done && session.verbose)
        session.out << say(session.language, Message::SentTitle, {portName(session)}) << std::endl;
    return status;
}

// The window's start-up checks: a library recent enough, and a settings file to load.
bool usable(Session& session) {
    const encoder::StartupCheck check = encoder::checkStartup(session.library);
    if (check.libraryOutdated)
        fail(session, say(session.language, Message::LibraryOutdated, {kLibraryFile}));
    else if (check.settingsMissing)
        fail(session, say(session.language, Message::SettingsMissing, {session.settingsPath}));
    return check.passed();
}

// The stored PI is one the encoder should get: a text of four hex digits. The window sends
// what its field reads; a timer or a playout system has nobody to see a mistyped PI go out.
bool sendablePi(Session& session) {
    const std::string stored =
        session.library.readStIniFile(settings::key(settings::StringKey::ProgrammeIdentification));
    if (encoder::isFourHexDigits(stored))
        return true;
    fail(session, say(session.language, Message::PiNotFourHexDigits,
                      {codepage::codePageToUtf8(stored, session.codePage), session.settingsPath}));
    return false;
}

// Transliterated into the RDS character set, a text may no longer fit in 64: the operator is
// told what goes on air and what is lost, and the send goes on.
void warnIfCutOnAir(Session& session, const std::string& ansiText) {
    const panels::OnAirText onAir = panels::onAirText(session.library, ansiText, session.codePage);
    if (!onAir.isCut())
        return;
    fail(session,
         say(session.language, Message::OnAirCut,
             {std::to_string(protocol::kMaxTextLength),
              terminalText(codepage::unicodeToUtf8(onAir.onAir)),
              terminalText(codepage::unicodeToUtf8(onAir.cut)), std::to_string(onAir.cut.size())}));
}

// The configuration the window shows after loading the settings from `library`.
encoder::Configuration loaded(Session& session, encoder::EncoderLibrary& library) {
    return windowConfiguration(settings::loadFromSettings(library, session.codePage),
                               session.codePage);
}

std::string_view withoutSpaces(std::string_view text) {
    const auto first = text.find_first_not_of(' ');
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

}  // namespace

std::string itemText(const NamedItem& item) {
    if (item.artist.empty())
        return item.title;
    if (item.title.empty())
        return item.artist;
    return item.artist + " - " + item.title;
}

std::optional<NamedItem> splitItem(std::string_view line, std::string_view separator) {
    const auto at = separator.empty() ? std::string_view::npos : line.find(separator);
    if (at == std::string_view::npos)
        return std::nullopt;
    return NamedItem{std::string(withoutSpaces(line.substr(0, at))),
                     std::string(withoutSpaces(line.substr(at + separator.size())))};
}

ExitStatus runWrite(Session& session) {
    if (!usable(session) || !sendablePi(session))
        return ExitStatus::Failed;
    SettingsOverlay readOnly(session.library);
    const encoder::Station station =
        encoder::stationFromFields(loaded(session, readOnly), session.codePage);
    warnIfCutOnAir(session, station.outputText);
    return send(session, station);
}

namespace {

// `utf8` in the code page as it goes to the library: what has no form on air is left out, with
// a warning, never sent as '?'.
std::string sendableText(Session& session, std::string_view utf8) {
    codepage::CodePageText ansi =
        codepage::unicodeToCodePageOmitting(codepage::utf8ToUnicode(utf8), session.codePage);
    if (!ansi.omitted.empty())
        fail(session, say(session.language, Message::LeftOut,
                          {terminalText(codepage::unicodeToUtf8(ansi.omitted))}));
    return std::move(ansi.bytes);
}

std::u32string joinedOutText(const encoder::Configuration& configuration) {
    std::u32string joined;
    for (const auto& fragment : configuration.fragments)
        joined += fragment;
    return joined;
}

}  // namespace

ExitStatus runText(Session& session, std::string_view utf8Text,
                   const std::optional<NamedItem>& item) {
    const std::string ansi = sendableText(session, utf8Text);
    if (ansi.empty()) {
        fail(session, say(session.language, Message::EmptyText));
        return ExitStatus::Usage;
    }
    if (ansi.size() > protocol::kMaxTextLength) {
        fail(session, say(session.language, Message::TextCut,
                          {std::to_string(ansi.size()), session.codePage,
                           std::to_string(protocol::kMaxTextLength)}));
    }

    // Checked before the load, which stores defaults for an empty stored text.
    if (!usable(session) || !sendablePi(session))
        return ExitStatus::Failed;
    encoder::Station station =
        encoder::stationFromFields(loaded(session, session.library), session.codePage);
    station.outputText = panels::laidOutText(ansi);
    const std::string& stored = station.outputText;
    warnIfCutOnAir(session, stored);
    const bool savedAll = !encoder::writeFailed(
        session.library.saveStIniFile(stored, settings::key(settings::StringKey::OutputText)));
    if (!savedAll)
        fail(session, say(session.language, Message::SaveFailed, {session.settingsPath}));
    else if (session.verbose)
        session.out << say(session.language, Message::StoredText,
                           {codepage::codePageToUtf8(stored, session.codePage)})
                    << std::endl;

    std::optional<encoder::Item> inCodePage;
    if (item)
        inCodePage = encoder::Item{codepage::unicodeToCodePageOmitting(
                                       codepage::utf8ToUnicode(item->artist), session.codePage)
                                       .bytes,
                                   codepage::unicodeToCodePageOmitting(
                                       codepage::utf8ToUnicode(item->title), session.codePage)
                                       .bytes};
    const ExitStatus sent = sendTitle(session, station, inCodePage);
    if (sent != ExitStatus::Done)
        return sent;
    return savedAll ? ExitStatus::Done : ExitStatus::SaveFailed;
}

ExitStatus runTitle(Session& session, const PlayoutItem& item) {
    if (!item.artist && !item.title)
        return runText(session, item.text);
    return runText(
        session, item.text,
        NamedItem{item.artist.value_or(std::string()), item.title.value_or(std::string())});
}

ExitStatus runClock(Session& session, const encoder::ClockBytes& bytes) {
    if (!usable(session))
        return ExitStatus::Failed;
    const ExitStatus status = connect(session, [&](const encoder::Notices& notices) {
        return encoder::setClock(session.library, bytes, notices);
    });
    if (status == ExitStatus::Done && session.verbose) {
        char hour[8];
        char minute[8];
        std::snprintf(hour, sizeof hour, "%02u", unsigned{bytes.hour});
        std::snprintf(minute, sizeof minute, "%02u", unsigned{bytes.minute});
        session.out << say(session.language, Message::ClockSet,
                           {hour, minute, std::to_string(static_cast<std::int8_t>(bytes.offset))})
                    << std::endl;
    }
    return status;
}

ExitStatus runShow(Session& session, bool json) {
    if (!usable(session))
        return ExitStatus::Failed;
    SettingsOverlay readOnly(session.library);
    const encoder::Configuration configuration = loaded(session, readOnly);
    const ProtocolName protocol = session.library.protocolName();
    const OnAir onAir = panels::onAirForms(readOnly, joinedOutText(configuration),
                                           configuration.programmeServiceName, session.codePage);
    session.out << (json ? configurationJson(configuration, protocol, onAir)
                         : describeConfiguration(configuration, protocol, onAir, session.language));
    return ExitStatus::Done;
}

ExitStatus runPreview(Session& session, std::string_view utf8Text) {
    if (!usable(session))
        return ExitStatus::Failed;
    SettingsOverlay readOnly(session.library);
    const encoder::Configuration configuration = loaded(session, readOnly);
    const std::u32string text = codepage::utf8ToUnicode(utf8Text);
    const OnAir onAir =
        panels::onAirForms(readOnly, text, configuration.programmeServiceName, session.codePage);
    if (!onAir) {
        fail(session, say(session.language, Message::PreviewNeedsLibrary, {kLibraryFile}));
        return ExitStatus::Failed;
    }
    const auto utf8 = [](const std::u32string& characters) {
        return terminalText(codepage::unicodeToUtf8(characters));
    };
    session.out << say(session.language, Message::PreviewText, {utf8(onAir->radioText)}) << '\n'
                << say(session.language, Message::PreviewPs, {utf8(onAir->ps)}) << '\n';
    const panels::OnAirText cut = panels::onAirText(readOnly, text, session.codePage);
    if (cut.isCut())
        session.out << say(session.language, Message::PreviewCut, {utf8(cut.cut)}) << '\n';
    if (!onAir->omitted.empty())
        session.out << say(session.language, Message::LeftOut, {utf8(onAir->omitted)}) << '\n';
    return ExitStatus::Done;
}

namespace {

// Opens the port for the reads and reads the configuration; nothing, with the failure reported
// and `status` set, when the library or the protocol can't read or the encoder doesn't answer.
std::optional<encoder::EncoderConfiguration> readConfiguration(Session& session,
                                                               ExitStatus& status) {
    status = ExitStatus::Failed;
    const auto read = session.library.readConfiguration();
    if (!read) {
        fail(session, say(session.language, Message::ReadsNotOffered, {kLibraryFile}));
        return std::nullopt;
    }
    switch (read->result) {
        case encoder::kWriteDone:
            status = ExitStatus::Done;
            return read->value;
        case encoder::kReadNotAnswered:
            fail(session, say(session.language, Message::EncoderSilent, {portName(session)}));
            return std::nullopt;
        case encoder::kReadNotSupported:
            fail(session, say(session.language, Message::ProtocolAsksNothing,
                              {session.library.protocolName().value_or("KEM")}));
            return std::nullopt;
        default:
            status = ExitStatus::WriteFailed;
            fail(session, say(session.language, Message::WriteFailed, {portName(session)}));
            return std::nullopt;
    }
}

// The port opened for the reads; false, with the failure reported and `status` set, when it is
// not.
bool opened(Session& session, const encoder::PortSession& port, ExitStatus& status) {
    switch (port.status()) {
        case encoder::PortStatus::Open:
            return true;
        case encoder::PortStatus::Programming:
            fail(session, say(session.language, Message::ProgrammingMode, {portName(session)}));
            status = ExitStatus::ProgrammingMode;
            return false;
        case encoder::PortStatus::NotOpened:
            break;
    }
    fail(session,
         encoder::withCause(say(session.language, Message::PortNotOpened, {portName(session)}),
                            session.library.lastOpenFailure(), session.language));
    status = ExitStatus::PortNotOpened;
    return false;
}

// The reads' own check before a port is opened: a library that has them, and a protocol that
// answers.
bool canRead(Session& session) {
    const std::optional<bool> answers = session.library.answersQuestions();
    if (!answers) {
        fail(session, say(session.language, Message::ReadsNotOffered, {kLibraryFile}));
        return false;
    }
    if (!*answers) {
        fail(session, say(session.language, Message::ProtocolAsksNothing,
                          {session.library.protocolName().value_or("KEM")}));
        return false;
    }
    return true;
}

// Opens the port and reads the encoder's configuration, then runs `more` while the port is
// still open; nothing, with `status` set, when the port or the read failed.
template <typename More>
std::optional<encoder::EncoderConfiguration> readEncoder(Session& session, ExitStatus& status,
                                                         More&& more) {
    const encoder::PortSession port(session.library);
    if (!opened(session, port, status))
        return std::nullopt;
    auto configuration = readConfiguration(session, status);
    if (configuration)
        more();
    return configuration;
}

}  // namespace

ExitStatus runRead(Session& session, bool json) {
    if (!usable(session) || !canRead(session))
        return ExitStatus::Failed;
    EncoderReading reading;
    ExitStatus status = ExitStatus::Done;
    const auto configuration = readEncoder(session, status, [&] {
        reading.clock = session.library.readClock();
        reading.version = session.library.readVersion();
        reading.onAirPs = session.library.readOnAirPs();
    });
    if (!configuration)
        return status;
    reading.configuration = *configuration;
    session.out << (json ? readingJson(reading, session.codePage)
                         : describeReading(reading, session.codePage, session.language));
    return ExitStatus::Done;
}

ExitStatus runDiff(Session& session) {
    if (!usable(session) || !canRead(session))
        return ExitStatus::Failed;
    encoder::EncoderConfiguration expected;
    try {
        SettingsOverlay readOnly(session.library);
        expected = encoder::expectedOnEncoder(
            encoder::stationFromFields(loaded(session, readOnly), session.codePage));
    } catch (const ConversionError& error) {
        fail(session,
             say(session.language, Message::AfUnsendable, {error.what(), session.settingsPath}));
        return ExitStatus::Failed;
    }
    ExitStatus status = ExitStatus::Done;
    const auto configuration = readEncoder(session, status, [] {});
    if (!configuration)
        return status;
    const encoder::EncoderConfiguration& held = *configuration;
    // Nothing compared is no agreement: an encoder that answered none of the stored fields.
    if (encoder::comparedFields(expected, held).empty()) {
        fail(session, say(session.language, Message::ReadNothingToCompare));
        return ExitStatus::Failed;
    }
    const std::vector<encoder::ReadField> differing =
        encoder::differingFields(session.library, expected, held);
    for (const encoder::ReadField field : differing)
        session.out << say(session.language, Message::FieldDiffers,
                           {fieldName(field, session.language),
                            fieldValue(expected, field, session.codePage, session.language),
                            fieldValue(held, field, session.codePage, session.language)})
                    << std::endl;
    if (!differing.empty())
        return ExitStatus::Different;
    if (session.verbose)
        session.out << say(session.language, Message::ConfigurationSame, {portName(session)})
                    << std::endl;
    return ExitStatus::Done;
}

ExitStatus runVerify(Session& session, receiver::SampleSource& source, double graceSeconds,
                     platform::StopSignal* stop) {
    if (!usable(session))
        return ExitStatus::Failed;
    OnAirExpectation expected;
    try {
        SettingsOverlay readOnly(session.library);
        const std::string protocol = session.library.protocolName().value_or("KEM");
        expected = onAirExpectation(session.library,
                                    encoder::expectedOnEncoder(encoder::stationFromFields(
                                        loaded(session, readOnly), session.codePage)),
                                    protocol == "KEM");
    } catch (const ConversionError& error) {
        fail(session,
             say(session.language, Message::AfUnsendable, {error.what(), session.settingsPath}));
        return ExitStatus::Failed;
    }
    return ctl::runVerify(expected, source, graceSeconds, session.out, session.language, stop);
}

}  // namespace kem::ctl
