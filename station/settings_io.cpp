#include "settings_io.h"

#include "codepage.h"
#include "encoder_library.h"
#include "programme_type.h"
#include "station.h"
#include "whole_number.h"

namespace kem::settings {
namespace {

const std::string kSettingsWriteErrorMessage = "Ошибка записи файла настроек";

std::u32string fromCodePage(const std::string& bytes, const std::string& codePage) {
    return codepage::codePageToUnicode(bytes, codePage);
}

}  // namespace

bool saveToSettings(encoder::EncoderLibrary& library, const encoder::Station& c) {
    // The first failed save ends the save: the file stays as that failure left it, and an
    // operator whose file is locked elsewhere waits for one lock bound, not one per key.
    encoder::WriteResults results;
    const auto saveString = [&](const std::string& ansi, StringKey k) {
        if (results.allSucceeded())
            results += library.saveStIniFile(ansi, key(k));
    };
    const auto saveNumber = [&](std::int32_t value, std::int32_t k) {
        if (results.allSucceeded())
            results += library.saveInIniFile(value, k);
    };
    saveString(c.outputText, StringKey::OutputText);
    saveString(c.port, StringKey::Port);
    saveString(c.programmeServiceName, StringKey::ProgrammeServiceName);
    saveString(c.programmeIdentificationText, StringKey::ProgrammeIdentification);
    for (std::size_t i = 0; i < encoder::kFlagCount; ++i)
        saveNumber(c.flags[i] ? 1 : 0, static_cast<std::int32_t>(i + 1));
    saveNumber(c.programmeTypeIndex, key(NumberKey::ProgrammeType));
    for (std::size_t i = 0; i < kAfKeys.size(); ++i)
        saveNumber(panels::afSetting(c.af[i]), key(kAfKeys[i]));
    saveNumber(c.automaticClock ? 1 : 0, key(NumberKey::AutomaticClock));
    saveNumber(c.switchTime, key(NumberKey::SwitchTime));
    saveNumber(c.symbolCount, key(NumberKey::SymbolCount));
    saveNumber(c.wordMode ? 1 : 0, key(NumberKey::WordMode));
    saveNumber(c.outputMonitor ? 1 : 0, key(NumberKey::OutputMonitor));
    return results.allSucceeded();
}

bool saveToSettings(encoder::EncoderLibrary& library, const Configuration& configuration,
                    const std::string& codePage) {
    return saveToSettings(library, encoder::stationFromFields(configuration, codePage));
}

void writeAndSaveConfiguration(encoder::EncoderLibrary& library, const encoder::Station& station,
                               const encoder::Notices& notices) {
    encoder::writeToEncoder(library, station, notices);
    if (!saveToSettings(library, station))
        notices.error(kSettingsWriteErrorMessage);
}

void writeAndSaveConfiguration(encoder::EncoderLibrary& library, const Configuration& configuration,
                               const std::string& codePage, const encoder::Notices& notices) {
    writeAndSaveConfiguration(library, encoder::stationFromFields(configuration, codePage),
                              notices);
}

LoadedSettings loadFromSettings(encoder::EncoderLibrary& library, const std::string& codePage) {
    LoadedSettings loaded;
    Configuration& c = loaded.values;
    c.port = fromCodePage(library.readStIniFile(key(StringKey::Port)), codePage);
    c.programmeServiceName =
        fromCodePage(library.readStIniFile(key(StringKey::ProgrammeServiceName)), codePage);
    c.programmeIdentification =
        fromCodePage(library.readStIniFile(key(StringKey::ProgrammeIdentification)), codePage);

    const std::string text = library.readStIniFile(key(StringKey::OutputText));
    if (text.empty()) {
        c.fragments[0] = fromCodePage(kDefaultOutputText, codePage);
        loaded.fragmentsWritten = 1;
        loaded.defaultsStored = true;
        library.saveStIniFile(kDefaultOutputText, key(StringKey::OutputText));
        library.saveInIniFile(panels::kDefaultSwitchTime, key(NumberKey::SwitchTime));
        library.saveInIniFile(1, key(NumberKey::WordMode));
    } else {
        c.fragments = panels::fragmentsFromAnsi(panels::splitLoadedOutText(text), codePage);
    }

    for (std::size_t i = 0; i < encoder::kFlagCount; ++i)
        c.flags[i] = library.readDigIniFile(static_cast<std::int32_t>(i + 1)) != 0;
    const std::int32_t type = library.readDigIniFile(key(NumberKey::ProgrammeType));
    const bool listed =
        type >= 0 && static_cast<std::size_t>(type) < panels::kProgrammeTypeNames.size();
    c.programmeTypeIndex = listed ? type : -1;
    for (std::size_t i = 0; i < kAfKeys.size(); ++i)
        c.af[i] = panels::afValueFromSetting(library.readDigIniFile(key(kAfKeys[i])));

    c.automaticClock = library.readDigIniFile(key(NumberKey::AutomaticClock)) != 0;
    c.switchTime = numberToU32Text(library.readDigIniFile(key(NumberKey::SwitchTime)));
    c.symbolCount = numberToU32Text(library.readDigIniFile(key(NumberKey::SymbolCount)));
    c.wordMode = library.readDigIniFile(key(NumberKey::WordMode)) != 0;
    c.outputMonitor = library.readDigIniFile(key(NumberKey::OutputMonitor)) != 0;
    return loaded;
}

std::u32string symbolCountAfterLoad(const LoadedSettings& loaded, bool wordModeBefore) {
    if (loaded.values.wordMode && !wordModeBefore)
        return std::u32string(panels::kWordModeSymbolCountText);
    return loaded.values.symbolCount;
}

}  // namespace kem::settings
