#include "listen.h"

#include <stdexcept>

#include "messages.h"
#include "show.h"

namespace kem::ctl {
namespace {

constexpr const char* kProgram = "kem-rds-ctl: ";

}  // namespace

ExitStatus runListen(Session& session, const platform::ListenAddress& address,
                     const AllowedSenders& allowed, const encoder::TextReading& reading,
                     platform::NativeHandle stop, const DoorLimits& limits) {
    const auto send = [&session](const PlayoutItem& item) {
        return !worthSendingAgain(runTitle(session, item));
    };
    PlayoutDoor::Taken taken;
    if (session.verbose) {
        taken = [&session, &reading](const std::string& sender, std::string_view line,
                                     PlayoutAnswer answer) {
            if (line.empty()) {
                session.out << say(session.language, Message::LineTooLong,
                                   {sender, std::to_string(kMaxPlayoutLine)})
                            << std::endl;
                return;
            }
            const std::string utf8 = encoder::decodedFirstLine(line, reading);
            session.out << say(session.language, Message::TakenLine,
                               {sender, terminalText(utf8),
                                std::string(1, static_cast<char>(answer))})
                        << std::endl;
        };
    }
    PlayoutDoor door(reading, send, taken, limits);
    const DoorNotices notices = [&session](DoorNotice notice, const std::string& where) {
        switch (notice) {
            case DoorNotice::Listening:
                session.out << say(session.language, Message::Listening, {where}) << std::endl;
                break;
            case DoorNotice::Refused:
                session.err << kProgram << say(session.language, Message::RefusedSender, {where})
                            << std::endl;
                break;
            case DoorNotice::TooManyClients:
                session.err << kProgram << say(session.language, Message::TooManyClients, {where})
                            << std::endl;
                break;
        }
    };
    try {
        serveDoor(address, allowed, stop, door, notices);
    } catch (const std::runtime_error& error) {
        session.err << kProgram
                    << say(session.language, Message::CannotListen,
                           {platform::formatListenAddress(address), error.what()})
                    << std::endl;
        return ExitStatus::Failed;
    }
    return ExitStatus::Done;
}

}  // namespace kem::ctl
