#include "listen.h"

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <stdexcept>

#include "files.h"
#include "messages.h"
#include "show.h"

namespace kem::ctl {
namespace {

constexpr const char* kProgram = "kem-rds-ctl: ";
constexpr std::uint64_t kMostTokenFileBytes = 4096;

std::string seconds(std::chrono::milliseconds time) {
    return std::to_string(std::chrono::ceil<std::chrono::seconds>(time).count());
}

}  // namespace

DoorToken readDoorToken(const std::string& path) {
    const platform::UniqueHandle file = platform::openRegularFile(path);
    if (!file.valid())
        return {std::nullopt, platform::openFailure(errno)};
    if (std::string problem = platform::privateFileProblem(file); !problem.empty())
        return {std::nullopt, std::move(problem)};
    const std::optional<platform::FileIdentity> identity = platform::fileIdentity(file);
    // A token and perhaps a note after it; anything larger is no token file, and is not read.
    if (!identity || identity->size > kMostTokenFileBytes)
        return {std::nullopt, "it is larger than a token file of " +
                                  std::to_string(kMostTokenFileBytes) + " bytes"};
    const std::optional<std::string> text = platform::readToEnd(file);
    if (!text)
        return {std::nullopt, platform::openFailure(errno)};
    std::string token = text->substr(0, text->find_first_of("\r\n"));
    if (token.size() < kMinTokenBytes || token.size() > kMaxTokenBytes)
        return {std::nullopt, "its first line is no token of " + std::to_string(kMinTokenBytes) +
                                  " to " + std::to_string(kMaxTokenBytes) + " bytes"};
    return {std::move(token), {}};
}

ExitStatus runListen(Session& session, const platform::ListenAddress& address,
                     const DoorSenders& senders, const encoder::TextReading& reading,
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
    const DoorNotices notices = [&session, &limits](const DoorReport& report) {
        const auto tell = [&](Message message, std::initializer_list<std::string_view> what) {
            session.err << kProgram << say(session.language, message, what) << std::endl;
        };
        const std::string& where = report.address;
        const std::string count = std::to_string(report.count);
        switch (report.notice) {
            case DoorNotice::Listening:
                session.out << say(session.language, Message::Listening, {where}) << std::endl;
                break;
            case DoorNotice::Refused:
                tell(Message::RefusedSender, {where});
                break;
            case DoorNotice::ForgedSource:
                tell(Message::RefusedForgedSource, {where});
                break;
            case DoorNotice::OtherUser:
                tell(Message::RefusedOtherUser, {where});
                break;
            case DoorNotice::NoToken:
                tell(Message::RefusedWithoutToken, {where});
                break;
            case DoorNotice::ClosedForRoom:
                tell(Message::ClosedForRoom, {where});
                break;
            case DoorNotice::ClosedSlowLine:
                tell(Message::ClosedSlowLine, {where, seconds(limits.lineTime)});
                break;
            case DoorNotice::ClosedIdle:
                tell(Message::ClosedIdle, {where, seconds(limits.idle)});
                break;
            case DoorNotice::RefusedSummary:
                tell(Message::RefusedSummary, {count, seconds(limits.reportEvery)});
                break;
            case DoorNotice::ClosedSummary:
                tell(Message::ClosedSummary, {count, seconds(limits.reportEvery)});
                break;
        }
    };
    if (address.protocol == platform::NetworkProtocol::Udp && !senders.token)
        session.err << kProgram << say(session.language, Message::UdpWithoutToken) << std::endl;
    try {
        serveDoor(address, senders, stop, door, notices);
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
