// The window following the settings file: another program (kem-rds-ctl text, a playout system)
// may store values while the window is open. A field the operator has not edited since the last
// load or save takes the stored value; an edited one keeps the operator's. So no save of the
// window puts back a value that it never showed.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "configuration_write.h"

namespace kem::settings {

using encoder::Configuration;

// The window's fields, one per settings key; the eight fragments are the one output text.
enum class Field : std::uint8_t {
    Port,
    ProgrammeServiceName,
    ProgrammeIdentification,
    OutputText,
    TrafficProgramme,
    TrafficAnnouncement,
    Music,
    Stereo,
    ArtificialHead,
    Compressed,
    NoStaticProgrammeType,
    ProgrammeType,
    Af1,
    Af2,
    Af3,
    SwitchTime,
    SymbolCount,
    WordMode,
    AutomaticClock,
    OutputMonitor,
};
inline constexpr std::size_t kFieldCount = 20;

// The flag a field is (its index in Configuration::flags), and the AF field (in af).
[[nodiscard]] std::optional<std::size_t> flagOf(Field field);
[[nodiscard]] std::optional<std::size_t> afOf(Field field);

// Every field, in the load's order.
[[nodiscard]] const std::array<Field, kFieldCount>& allFields();

// Whether `a` and `b` hold the same value in `field`; the output text compares as the fragments
// joined, however they are cut.
[[nodiscard]] bool sameValue(const Configuration& a, const Configuration& b, Field field);
// Copies the value of `field`.
void copyField(Configuration& to, const Configuration& from, Field field);

// A reloaded settings file merged into what the window holds.
struct Merge {
    Configuration window;      // what the window is to hold
    std::vector<Field> taken;  // unedited fields the file changed: to be written into the window
    std::vector<Field> kept;   // edited fields the file changed too: the operator's value stays
};

// The window's fields as they stood at the last load or save ("the baseline"); a field whose
// value differs from it now is one the operator has edited.
class FieldBaseline {
public:
    FieldBaseline() = default;
    // At a load or a save: the window shows `shown`, nothing is edited.
    explicit FieldBaseline(Configuration shown) : values_(std::move(shown)) {}

    [[nodiscard]] bool isEdited(const Configuration& window, Field field) const;

    // The settings file, loaded again, merged into `window`: every unedited field takes the
    // file's value, every edited one keeps the operator's.
    [[nodiscard]] Merge merge(const Configuration& window, const Configuration& reloaded) const;

    // After the window wrote a merge and shows `shown`: an edited field's baseline becomes the
    // file's value (it stays edited while it differs from the file), every other field's what
    // the window now shows.
    void follow(const Configuration& windowBefore, const Configuration& reloaded,
                const Configuration& shown);

    [[nodiscard]] const Configuration& values() const { return values_; }

private:
    Configuration values_;
};

}  // namespace kem::settings
