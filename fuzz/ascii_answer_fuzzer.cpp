// The ASCII answers as any line may bring them: the reader fed arbitrary bytes in arbitrary
// pieces, with questions going out between them, gives only lines a plain split of the bytes
// gives too (CR, LF and CR LF end one, lines over 255 bytes dropped), never one holding a line
// end or over 255 bytes; what each line means to the question asked, and the value parsers on
// what it yields, whose values write back and read again as the same.
//
// Input:
//   first byte      the name asked: byte % (names + 1), the last a command line
//   then pieces     a length byte (bit 7: a question goes out before the piece; bits 6-0: its
//                   length), then that many bytes
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "answer_reader.h"
#include "ascii_command.h"
#include "fuzz_input.h"

namespace {

using kem::fuzz::fail;
using kem::fuzz::FuzzInput;
using kem::fuzz::printable;
namespace ascii = kem::protocol::ascii;
namespace rds = kem::rds;

constexpr std::uint8_t kQuestionBefore = 0x80;
constexpr std::uint8_t kPieceLength = 0x7F;

// The lines of `bytes` by the rule alone, with no state between reads and no limit on what it
// holds: the oracle for the reader.
std::vector<std::string> plainSplit(std::string_view bytes) {
    std::vector<std::string> lines;
    std::string line;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (c == '\n' && i > 0 && bytes[i - 1] == '\r')
            continue;
        if (c != '\r' && c != '\n') {
            line += c;
            continue;
        }
        if (line.size() <= ascii::kMaxLineLength)
            lines.push_back(line);
        line.clear();
    }
    return lines;
}

bool isSubsequence(const std::vector<std::string>& part, const std::vector<std::string>& whole) {
    std::size_t at = 0;
    for (const std::string& line : whole)
        if (at < part.size() && part[at] == line)
            ++at;
    return at == part.size();
}

// A value parsed for its name writes as a text that reads back and writes as the same text
// (writing pads a PS and blanks control bytes, so the first read may differ from the second).
template <typename Parse, typename Format>
void roundTrips(std::string_view name, std::string_view value, Parse parse, Format format) {
    const auto read = parse(value);
    if (!read)
        return;
    const std::string written = format(*read);
    const auto again = parse(written);
    if (!again || format(*again) != written)
        fail(std::string(name) + " value " + printable(value) + " does not read back");
}

void parseAsAsked(std::string_view name, std::string_view value) {
    if (name == ascii::kPi)
        roundTrips(name, value, ascii::parsePi, ascii::formatPi);
    else if (name == ascii::kPs || name == ascii::kOnAirPs)
        roundTrips(name, value, ascii::parsePs, ascii::formatPs);
    else if (name == ascii::kRadioText || name == ascii::kDynamicPs)
        roundTrips(name, value, ascii::parseText, ascii::formatText);
    else if (name == ascii::kTp || name == ascii::kTa || name == ascii::kMs ||
             name == ascii::kClockTime)
        roundTrips(name, value, ascii::parseFlag, ascii::formatFlag);
    else if (name == ascii::kPty)
        roundTrips(name, value, ascii::parsePty, ascii::formatNumber);
    else if (name == ascii::kDi)
        roundTrips(name, value, ascii::parseDi, [](const kem::protocol::DecoderIdentification& di) {
            return ascii::formatNumber(di.bits());
        });
    else if (name == ascii::kAf)
        roundTrips(name, value, ascii::parseAf,
                   [](const std::vector<std::uint8_t>& codes) { return ascii::formatAf(codes); });
    else if (name == ascii::kDate)
        roundTrips(name, value, ascii::parseDate, ascii::formatDate);
    else if (name == ascii::kTime)
        roundTrips(name, value, ascii::parseTime, ascii::formatTime);
    else if (name == ascii::kLocalOffset)
        roundTrips(name, value, ascii::parseLocalOffset, ascii::formatLocalOffset);
    else if (name == ascii::kRtPlus)
        roundTrips(name, value, ascii::parseRtPlus, ascii::formatRtPlus);
    else if (name == ascii::kRtPlusRunning)
        (void)ascii::parseRtPlusRunning(value);
}

void checkReply(std::string_view line, std::string_view name) {
    if (name.empty()) {
        const rds::Reply reply = rds::replyToCommand(line);
        const bool done = line == "+";
        const bool refused = line == "!" || line == "-" || line == "/";
        if ((reply.kind == rds::ReplyKind::Done) != done ||
            (reply.kind == rds::ReplyKind::Refused) != refused ||
            reply.kind == rds::ReplyKind::Value)
            fail("command answer " + printable(line) + " misread");
        return;
    }
    const rds::Reply reply = rds::replyToQuestion(line, name);
    if (reply.kind == rds::ReplyKind::Done)
        fail("a question answered as done by " + printable(line));
    if (reply.kind != rds::ReplyKind::Value)
        return;
    // The value is the line, or what follows the asked name's '='.
    const bool whole = reply.value == line;
    const bool named = line.size() == name.size() + 1 + reply.value.size() &&
                       ascii::sameName(line.substr(0, name.size()), name) &&
                       line[name.size()] == '=' && line.ends_with(reply.value);
    if (!whole && !named)
        fail("value " + printable(reply.value) + " is not the answer in " + printable(line));
    if (ascii::sameName(line, name))
        fail("the echo " + printable(line) + " taken as a value");
    parseAsAsked(name, reply.value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzInput input(data, size);
    const std::size_t pick = input.byte() % (ascii::kNames.size() + 1);
    const std::string_view name = pick < ascii::kNames.size() ? ascii::kNames[pick] : "";

    rds::AnswerReader reader;
    std::string all;
    std::vector<std::string> lines;
    while (!input.empty()) {
        const std::uint8_t header = input.byte();
        if ((header & kQuestionBefore) != 0)
            reader.questionSent();
        const std::string_view piece = input.bytes(header & kPieceLength);
        all += piece;
        for (const char byte : piece) {
            auto line = reader.push(static_cast<std::uint8_t>(byte));
            if (!line)
                continue;
            if (line->size() > ascii::kMaxLineLength ||
                line->find_first_of("\r\n") != std::string::npos)
                fail("line " + printable(*line) + " read whole");
            checkReply(*line, name);
            lines.push_back(std::move(*line));
        }
    }
    if (!isSubsequence(lines, plainSplit(all)))
        fail("the reader gave lines the bytes " + printable(all) + " do not hold");
    return 0;
}
