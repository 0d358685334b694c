// The window's configuration in the settings: the second half of the "Записать" button (every
// field saved under its key), the whole button, and the load of "Прочитать из файла" and
// start-up.
#pragma once

#include <cstddef>
#include <string>

#include "configuration_write.h"
#include "connection.h"
#include "output_text.h"
#include "settings_keys.h"

namespace kem::encoder {
class EncoderLibrary;
struct Station;
}  // namespace kem::encoder

namespace kem::settings {

using encoder::Configuration;

// The settings half: every value under its key; returns whether every save succeeded. Raises
// ConversionError at the first AF value that doesn't read as a whole number; the keys stored
// before it stay stored.
[[nodiscard]] bool saveToSettings(encoder::EncoderLibrary& library,
                                  const encoder::Station& station);
[[nodiscard]] bool saveToSettings(encoder::EncoderLibrary& library,
                                  const Configuration& configuration, const std::string& codePage);

// "Записать": the encoder's half, then, unless it raised an error, the settings half; a failed
// save shows the error box "Ошибка записи файла настроек" after it. Both halves work from one
// station record.
void writeAndSaveConfiguration(encoder::EncoderLibrary& library, const encoder::Station& station,
                               const encoder::Notices& notices);
// The same for the fields as the window holds them, read once into the record.
void writeAndSaveConfiguration(encoder::EncoderLibrary& library, const Configuration& configuration,
                               const std::string& codePage, const encoder::Notices& notices);

// What a load shows in the window.
struct LoadedSettings {
    // Every field as the load writes it: texts from the code page, a programme type index
    // outside 0 to 15 as -1 (nothing selected), a stored AF 224 as an empty field, the switch
    // time and the count as the decimal digits of their keys.
    Configuration values;
    // Fragments 1 to fragmentsWritten are written, the others keep what they hold: all eight
    // from a stored output text, only the first when it was empty and the defaults were stored.
    std::size_t fragmentsWritten = panels::kFragmentCount;
    bool defaultsStored = false;
};

// The load: reads every key. An empty output text (string key 4) loads as "*MEDVED*" in
// fragment 1 and stores the defaults: key 4 "*MEDVED*", number key 13 = 5, number key 15 = 1,
// which the reads after it then take up (switch time 5, word mode on).
[[nodiscard]] LoadedSettings loadFromSettings(encoder::EncoderLibrary& library,
                                              const std::string& codePage);

// The characters per step that the window shows after the load, given whether word mode was on
// before it. Setting the word-mode box runs its handler only when its state changes: a load that
// turns word mode on leaves the word mode's count, "6", in place of the loaded one; otherwise the
// loaded count stays (hidden while word mode is on).
[[nodiscard]] std::u32string symbolCountAfterLoad(const LoadedSettings& loaded,
                                                  bool wordModeBefore);

}  // namespace kem::settings
