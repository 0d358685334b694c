// kem-rds-ctl: sends the RDS encoder the output text, the configuration or the clock from the
// command line, over the same library, settings file and rules as KEM_RDS's window.
#include <chrono>
#include <exception>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "codepage.h"
#include "command_line.h"
#include "commands.h"
#include "console.h"
#include "incoming_text.h"
#include "language.h"
#include "listen.h"
#include "messages.h"
#include "off_air.h"
#include "paths.h"
#include "sample_source.h"
#include "stop_signal.h"
#include "title_file.h"

namespace {

using kem::ctl::code;
using kem::ctl::Command;
using kem::ctl::ExitStatus;
using kem::ctl::Message;

int run(const kem::ctl::Invocation& invocation, kem::encoder::Language language) {
    const auto library = kem::encoder::linkedRdsDll();
    kem::ctl::Session session{*library,
                              kem::codepage::ansiCodePage(),
                              kem::platform::settingsFilePath(),
                              std::cout,
                              std::cerr,
                              invocation.verbose,
                              language};
    // What text -, watch and listen read: found as the rule for text from outside finds it, or
    // forced by --encoding (a name the command line has checked).
    kem::encoder::TextReading reading{std::nullopt, session.codePage};
    if (invocation.encoding)
        reading = kem::encoder::forcedReading(*invocation.encoding, session.codePage).value();
    switch (invocation.command) {
        case Command::Help:
        case Command::Version:
            break;
        case Command::Write:
            return code(kem::ctl::runWrite(session));
        case Command::Text: {
            std::optional<kem::ctl::NamedItem> item;
            if (invocation.artist || invocation.title)
                item = kem::ctl::NamedItem{invocation.artist.value_or(""),
                                           invocation.title.value_or("")};
            std::string text = invocation.argument;
            if (text == "-") {
                const kem::ctl::InputStart input =
                    kem::ctl::firstInput([&reading](std::string_view bytes) {
                        return kem::encoder::holdsFirstLineEnd(bytes, reading);
                    });
                kem::encoder::TextReading inputReading = reading;
                if (input.typed)
                    inputReading.forced = kem::encoder::TextEncoding::Utf8;
                const kem::encoder::IncomingText line =
                    kem::encoder::incomingTitle(input.bytes, inputReading);
                if (!line.taken()) {
                    std::cerr << "kem-rds-ctl: "
                              << kem::ctl::say(language, Message::TitleRefused,
                                               {kem::ctl::say(language, Message::StandardInput),
                                                kem::ctl::refusalText(language, line.outcome)})
                              << std::endl;
                    return code(ExitStatus::Usage);
                }
                text = line.utf8;
            } else if (text.empty() && item) {
                text = kem::ctl::itemText(*item);
            }
            return code(kem::ctl::runText(session, text, item));
        }
        case Command::Watch: {
            if (const std::string problem = kem::ctl::titleFolderProblem(invocation.argument);
                !problem.empty()) {
                std::cerr << "kem-rds-ctl: " << kem::ctl::watchCause(language, problem)
                          << std::endl;
                return code(ExitStatus::Failed);
            }
            const kem::platform::StopSignal stop;
            kem::ctl::WatchActions actions;
            actions.send = [&session, &invocation](const std::string& line) {
                std::optional<kem::ctl::NamedItem> item;
                if (invocation.split)
                    item = kem::ctl::splitItem(line, *invocation.split);
                return !kem::ctl::worthSendingAgain(kem::ctl::runText(session, line, item));
            };
            actions.report = [language](const kem::ctl::WatchReport& report) {
                std::cerr << "kem-rds-ctl: " << kem::ctl::watchReportText(language, report)
                          << std::endl;
            };
            kem::ctl::watchTitleFile(invocation.argument, reading, stop.waitHandle(), actions);
            return code(ExitStatus::Done);
        }
        case Command::Clock: {
            if (!invocation.now) {
                kem::platform::StopSignal stop;
                const auto wait = kem::encoder::untilNextMinute(std::chrono::system_clock::now());
                if (invocation.verbose && wait.count() > 0)
                    std::cout << kem::ctl::say(language, Message::WaitingForMinute,
                                               {std::to_string((wait.count() + 999) / 1000)})
                              << std::endl;
                // A little past the edge: the wait's clock and the wall clock may differ by a
                // few milliseconds over a minute (a clock being slewed by NTP).
                constexpr std::chrono::milliseconds kPastTheEdge{50};
                if (wait.count() > 0 && stop.waitFor(wait + kPastTheEdge)) {
                    std::cerr << "kem-rds-ctl: "
                              << kem::ctl::say(language, Message::StoppedBeforeMinute) << std::endl;
                    return code(ExitStatus::Failed);
                }
            }
            return code(kem::ctl::runClock(session, kem::encoder::clockBytesNow()));
        }
        case Command::Show:
            return code(kem::ctl::runShow(session, invocation.json));
        case Command::Preview:
            return code(kem::ctl::runPreview(session, invocation.argument));
        case Command::Listen: {
            kem::ctl::DoorSenders senders;
            for (const kem::ctl::IpNetwork& network : invocation.allow)
                senders.networks.add(network);
            senders.otherLocalUsers = invocation.allowLocalUsers;
            if (invocation.token) {
                kem::ctl::DoorToken read = kem::ctl::readDoorToken(*invocation.token);
                if (!read.token) {
                    std::cerr << "kem-rds-ctl: "
                              << kem::ctl::say(language, Message::TokenFileProblem,
                                               {*invocation.token, read.problem})
                              << std::endl;
                    return code(ExitStatus::Failed);
                }
                senders.token = std::move(read.token);
            }
            const kem::platform::StopSignal stop;
            return code(kem::ctl::runListen(session, invocation.listen, senders, reading,
                                            stop.waitHandle()));
        }
        case Command::Read:
            return code(kem::ctl::runRead(session, invocation.json));
        case Command::Diff:
            return code(kem::ctl::runDiff(session));
        case Command::Monitor:
        case Command::Verify: {
            const auto source = kem::receiver::openSampleSource(*invocation.input, invocation.rate);
            kem::platform::StopSignal stop;
            if (invocation.command == Command::Monitor)
                return code(kem::ctl::runMonitor(*source, invocation.json, std::cout, &stop));
            return code(kem::ctl::runVerify(session, *source, invocation.graceSeconds, &stop));
        }
    }
    return code(ExitStatus::Done);
}

}  // namespace

int main(int argc, char** argv) {
    const kem::ctl::Utf8Console console;
    const kem::encoder::Language language = kem::ctl::userLanguage();
    const std::vector<std::string> utf8 = kem::ctl::utf8Arguments(argc, argv);
    const std::vector<std::string_view> arguments(utf8.begin(), utf8.end());
    const auto parsed = kem::ctl::parseCommandLine(arguments, language);
    if (!parsed.invocation) {
        std::cerr << "kem-rds-ctl: " << kem::ctl::say(language, Message::UsageError, {parsed.error})
                  << std::endl;
        return code(ExitStatus::Usage);
    }
    if (parsed.invocation->command == Command::Help) {
        std::cout << kem::ctl::usageText("kem-rds-ctl", language);
        return code(ExitStatus::Done);
    }
    if (parsed.invocation->command == Command::Version) {
        std::cout << kem::ctl::versionText("kem-rds-ctl");
        return code(ExitStatus::Done);
    }
    try {
        return run(*parsed.invocation, language);
    } catch (const std::exception& error) {
        std::cerr << "kem-rds-ctl: " << error.what() << std::endl;
    }
    return code(ExitStatus::Failed);
}
