// What the window makes of an encoder that answers questions: the encoder's configuration laid
// into the window's fields ("Прочитать из кодера"), its clock and firmware version as the
// window shows them, and the schedule of the questions and of the hourly clock while the window
// is open.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "configuration_write.h"
#include "encoder_library.h"
#include "field_baseline.h"

namespace kem::encoder {

// The window's fields with the encoder's values, as a load would write them.
struct FieldsFromEncoder {
    Configuration window;                    // the fields shown, the differing ones replaced
    std::vector<settings::Field> differing;  // the fields that now show another value
};

// Lays what the encoder answered into the fields `shown`. A field takes the encoder's value
// only when it would put something else on air: texts compare as the library sends them
// (StrOutRDS, spaces at the ends dropped), so a Cyrillic text the encoder holds transliterated
// keeps its letters, and "c201" is the PI C201. The text is the RadioText, else the dynamic
// PS's; a programme type beyond the window's list and AF codes beyond its three fields are
// left out. Fields the encoder didn't answer, and the pacing, which no protocol carries, keep
// their values. Texts arrive as ANSI bytes of `codePage`.
[[nodiscard]] FieldsFromEncoder fieldsFromEncoder(EncoderLibrary& library,
                                                  const EncoderConfiguration& held,
                                                  const Configuration& shown,
                                                  const std::string& codePage);

// Why a read that the window asked for ("Прочитать из кодера") brought nothing, for the error
// box: `result` is one of the kRead* results or a failed write's.
[[nodiscard]] std::string readFailureText(std::int32_t result);

// The encoder's own local time (`utc` false): the clock as kept, or UTC moved by the encoder's
// offset.
[[nodiscard]] EncoderClock localTime(const EncoderClock& clock);

// "Часы в кодере": "HH:MM" of the encoder's local time.
[[nodiscard]] std::string clockFieldText(const EncoderClock& clock);
// The same in full, for the field's tool tip: "25.09.2012 21:30:00 (UTC+04:00)".
[[nodiscard]] std::string clockDetailText(const EncoderClock& clock);

// "Версия ПО кодера": "v." and the firmware's version number, the last of its words that starts
// with a digit ("rds-emulator 1.9" gives "v.1.9"); its words as they stand when none does.
[[nodiscard]] std::string versionLabelText(std::string_view version);

// When the window asks the encoder, second by second. Times are the computer's; hours and
// minutes are local (an operator in UTC+5:30 expects the clock set at 11:00, not at 10:30).
class EncoderSchedule {
public:
    using TimePoint = std::chrono::system_clock::time_point;

    struct Due {
        bool readClock = false;  // the window's start, and each new minute
        bool setClock = false;  // "Обновлять автоматически" checked and a new hour begun
        bool readOnAir = false;  // "Вкл. монитор" checked: every tick, unless paused

        [[nodiscard]] bool any() const { return readClock || setClock || readOnAir; }
    };

    // A failed question of the monitor pauses it, so that a window beside an encoder that is
    // off doesn't spend every second waiting for it.
    static constexpr std::chrono::seconds kOnAirPause{10};

    // What is due at `now`, `offsetSeconds` east of UTC. The first tick is the window's start:
    // the clock is read, nothing is set. A clock that jumps back counts as a new hour too.
    [[nodiscard]] Due tick(TimePoint now, long offsetSeconds, bool automaticClock, bool monitor);

    // The PS on air could not be read at `now`: no question until kOnAirPause later.
    void onAirFailed(TimePoint now) { onAirPausedUntil_ = now + kOnAirPause; }

private:
    std::optional<std::int64_t> minute_;
    std::optional<std::int64_t> hour_;
    TimePoint onAirPausedUntil_{};
};

}  // namespace kem::encoder
