#include "configuration.h"

#include "codepage.h"
#include "encoder_library.h"
#include "numbers.h"
#include "rds_commands.h"

#include <cctype>

namespace kem::settings {
namespace {

using text::hexDigit;

const std::string kPortOpenErrorMessage = "Ошибка открытия порта";
const std::string kProgrammingModeMessage = "Ошибка. Установлен режим программировая!";

using protocol::Command;

enum Flag : std::size_t { kTp, kTa, kMs, kStereo, kArtificialHead, kCompressed, kNoStaticPty };

std::string toAnsi(std::u32string_view text, const std::string& codePage) {
    return codepage::utf8ToCodePage(codepage::unicodeToUtf8(text), codePage);
}

void sendPair(encoder::EncoderLibrary& library, Command command, std::int32_t value) {
    library.rdsWrByte(protocol::byte(command));
    library.rdsWrByte(static_cast<std::uint8_t>(value & 0xFF));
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

void writeToEncoder(encoder::EncoderLibrary& library, const Configuration& c,
                    const std::string& codePage,
                    const std::function<void(const std::string&)>& showMessage) {
    const encoder::PortSession port(library);
    if (port.status() == encoder::PortStatus::NotOpened) {
        showMessage(kPortOpenErrorMessage);
        return;
    }
    if (port.status() == encoder::PortStatus::Programming) {
        showMessage(kProgrammingModeMessage);
        return;
    }
    sendPair(library, Command::Tp, c.flags[kTp]);
    sendPair(library, Command::Ta, c.flags[kTa]);
    sendPair(library, Command::Ms, c.flags[kMs]);
    sendPair(library, Command::Pty, c.programmeTypeIndex < 0 ? 0 : c.programmeTypeIndex);
    sendPair(library, Command::DiDynamicPty, c.flags[kNoStaticPty]);
    sendPair(library, Command::DiCompressed, c.flags[kCompressed]);
    sendPair(library, Command::DiArtificialHead, c.flags[kArtificialHead]);
    sendPair(library, Command::DiStereo, c.flags[kStereo]);
    sendPair(library, Command::SwitchTime, panels::switchTimeValue(c.switchTime));
    sendPair(library, Command::CharsPerStep, panels::symbolCountValue(c.symbolCount));

    library.varoLine(library.strOutRds(outputText(c, codePage)));
    library.rdsWrByte(protocol::byte(Command::OnAir));

    const panels::AfCodes af = panels::afCodesForSending(c.af);
    library.varoAf(af.count, af.codes[0], af.codes[1], af.codes[2]);
    library.varoPi(programmeIdentificationValue(toAnsi(c.programmeIdentification, codePage)));
}

void saveToSettings(encoder::EncoderLibrary& library, const Configuration& c,
                    const std::string& codePage) {
    library.saveStIniFile(outputText(c, codePage), key(StringKey::OutputText));
    library.saveStIniFile(toAnsi(c.port, codePage), key(StringKey::Port));
    library.saveStIniFile(toAnsi(c.programmeServiceName, codePage),
                          key(StringKey::ProgrammeServiceName));
    library.saveStIniFile(toAnsi(c.programmeIdentification, codePage),
                          key(StringKey::ProgrammeIdentification));
    for (std::size_t i = 0; i < kFlagCount; ++i)
        library.saveInIniFile(c.flags[i] ? 1 : 0, static_cast<std::int32_t>(i + 1));
    library.saveInIniFile(c.programmeTypeIndex, key(NumberKey::ProgrammeType));
    for (std::size_t i = 0; i < kAfKeys.size(); ++i)
        library.saveInIniFile(panels::afSettingFromValue(c.af[i]), key(kAfKeys[i]));
    library.saveInIniFile(c.automaticClock ? 1 : 0, key(NumberKey::AutomaticClock));
    library.saveInIniFile(panels::switchTimeValue(c.switchTime), key(NumberKey::SwitchTime));
    library.saveInIniFile(panels::symbolCountValue(c.symbolCount), key(NumberKey::SymbolCount));
    library.saveInIniFile(c.wordMode ? 1 : 0, key(NumberKey::WordMode));
    library.saveInIniFile(c.outputMonitor ? 1 : 0, key(NumberKey::OutputMonitor));
}

void writeAndSaveConfiguration(encoder::EncoderLibrary& library, const Configuration& configuration,
                               const std::string& codePage,
                               const std::function<void(const std::string&)>& showMessage) {
    writeToEncoder(library, configuration, codePage, showMessage);
    saveToSettings(library, configuration, codePage);
}

}  // namespace kem::settings
