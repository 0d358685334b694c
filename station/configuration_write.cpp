#include "configuration_write.h"

#include <algorithm>
#include <cctype>

#include "byte_protocol.h"
#include "codepage.h"
#include "encoder_library.h"
#include "numbers.h"
#include "station.h"

namespace kem::encoder {
namespace {

using protocol::Command;
using text::hexDigit;

void sendPair(EncoderLibrary& library, WriteResults& results, Command command, std::int32_t value) {
    results += library.rdsWrByte(protocol::byte(command));
    results += library.rdsWrByte(static_cast<std::uint8_t>(value & 0xFF));
}

// The PS field's name, the output text put on air, and the item's RT+ tags.
void sendText(EncoderLibrary& library, WriteResults& results, const Station& c,
              const std::optional<Item>& item) {
    using Extension = EncoderLibrary::Extension;
    const bool namesStation = c.programmeServiceName.find_first_not_of(' ') != std::string::npos;
    if (namesStation && library.offers(Extension::VaroPs)) {
        if (const auto sent = library.varoPs(library.strOutRds(c.programmeServiceName)))
            results += *sent;
    }
    const std::string prepared = library.strOutRds(c.outputText);
    results += library.varoLine(prepared);
    results += library.rdsWrByte(protocol::byte(Command::OnAir));
    if (library.offers(Extension::VaroRtPlus)) {
        // A text without an item still goes through: it ends the item that was on air, whose
        // tags would otherwise mark parts of this text.
        const protocol::RtPlusTags tags = item ? itemTags(prepared, library.strOutRds(item->artist),
                                                          library.strOutRds(item->title))
                                               : protocol::RtPlusTags{};
        if (const auto sent = library.varoRtPlus(tags))
            results += *sent;
    }
}

}  // namespace

std::string outputText(const Configuration& configuration, const std::string& codePage) {
    return panels::joinOutText(configuration.fragments, codePage);
}

std::uint16_t programmeIdentificationValue(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    // "0x" counts as a prefix only when a hex digit follows; otherwise the 0 is the number.
    if (i + 2 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X') &&
        hexDigit(text[i + 2]) >= 0)
        i += 2;
    std::uint32_t value = 0;
    for (; i < text.size() && hexDigit(text[i]) >= 0; ++i)
        value = value * 16 + static_cast<std::uint32_t>(hexDigit(text[i]));
    if (negative)
        value = 0u - value;
    return static_cast<std::uint16_t>(value & 0xFFFF);
}

Station stationFromFields(const Configuration& c, const std::string& codePage) {
    Station s;
    s.port = codepage::unicodeToCodePage(c.port, codePage);
    s.programmeServiceName = codepage::unicodeToCodePage(c.programmeServiceName, codePage);
    s.programmeIdentificationText =
        codepage::unicodeToCodePage(c.programmeIdentification, codePage);
    s.programmeIdentification = programmeIdentificationValue(s.programmeIdentificationText);
    s.flags = c.flags;
    s.programmeTypeIndex = c.programmeTypeIndex;
    s.af = panels::readAfFields(c.af);
    s.outputText = outputText(c, codePage);
    s.switchTime = panels::switchTimeValue(c.switchTime);
    s.symbolCount = panels::symbolCountValue(c.symbolCount);
    s.wordMode = c.wordMode;
    s.automaticClock = c.automaticClock;
    s.outputMonitor = c.outputMonitor;
    return s;
}

bool isFourHexDigits(std::string_view text) {
    return text.size() == 4 && std::ranges::all_of(text, [](char c) { return hexDigit(c) >= 0; });
}

bool sendConfiguration(EncoderLibrary& library, const Station& c, const std::optional<Item>& item) {
    WriteResults results;
    sendPair(library, results, Command::Tp, c.flags[kTp]);
    sendPair(library, results, Command::Ta, c.flags[kTa]);
    sendPair(library, results, Command::Ms, c.flags[kMs]);
    sendPair(library, results, Command::Pty, c.programmeTypeIndex < 0 ? 0 : c.programmeTypeIndex);
    sendPair(library, results, Command::DiDynamicPty, c.flags[kNoStaticPty]);
    sendPair(library, results, Command::DiCompressed, c.flags[kCompressed]);
    sendPair(library, results, Command::DiArtificialHead, c.flags[kArtificialHead]);
    sendPair(library, results, Command::DiStereo, c.flags[kStereo]);
    sendPair(library, results, Command::SwitchTime, c.switchTime);
    sendPair(library, results, Command::CharsPerStep, c.symbolCount);
    sendText(library, results, c, item);
    const panels::AfCodes af = panels::afCodesForSending(c.af);
    results += library.varoAf(af.count, af.codes[0], af.codes[1], af.codes[2]);
    results += library.varoPi(c.programmeIdentification);
    return results.allSucceeded();
}

bool sendTitle(EncoderLibrary& library, const Station& station, const std::optional<Item>& item) {
    WriteResults results;
    sendText(library, results, station, item);
    return results.allSucceeded();
}

ConnectionOutcome writeToEncoder(EncoderLibrary& library, const Station& station,
                                 const Notices& notices, const std::optional<Item>& item) {
    return withConnection(library, notices,
                          [&] { return sendConfiguration(library, station, item); });
}

ConnectionOutcome writeTitleToEncoder(EncoderLibrary& library, const Station& station,
                                      const Notices& notices, const std::optional<Item>& item) {
    return withConnection(library, notices, [&] { return sendTitle(library, station, item); });
}

ConnectionOutcome writeToEncoder(EncoderLibrary& library, const Configuration& configuration,
                                 const std::string& codePage, const Notices& notices) {
    return writeToEncoder(library, stationFromFields(configuration, codePage), notices);
}

}  // namespace kem::encoder
