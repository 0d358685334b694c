// kem-rds-ctl's commands over the encoder library, in the window's rules and call order. Each
// prints nothing on success unless verbose, and one line on the error stream for a failure.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "clock.h"
#include "encoder_library.h"
#include "exit_status.h"
#include "open_failure.h"
#include "playout_line.h"
#include "sample_source.h"
#include "stop_signal.h"

namespace kem::ctl {

struct Session {
    encoder::EncoderLibrary& library;  // the linked library, or a stand-in in tests
    std::string codePage;              // the settings' ANSI code page
    std::string settingsPath;          // for messages, and the protocol's setting
    std::ostream& out;
    std::ostream& err;
    bool verbose = false;
    encoder::Language language = encoder::Language::English;  // of every line written
};

// The stored configuration, as the window would load it, sent as "Записать" sends it; nothing
// is stored.
ExitStatus runWrite(Session& session);

// The item a text names, as the command line gives it (UTF-8).
struct NamedItem {
    std::string artist;
    std::string title;
};

// The text that stands for an item: "ARTIST - TITLE", or the one of them given.
[[nodiscard]] std::string itemText(const NamedItem& item);
// `line` split at the first `separator` into artist and title, each without the spaces around
// it; nothing when the line has no separator.
[[nodiscard]] std::optional<NamedItem> splitItem(std::string_view line, std::string_view separator);

// `utf8Text` made the output text: converted to the code page and cut at 64 bytes (with a
// warning), stored under string key 4, then the configuration sent as runWrite sends it. The
// load stores the defaults for an empty stored text, as the window's start does. With an item,
// its RT+ tags follow the text (encoder::itemTags).
ExitStatus runText(Session& session, std::string_view utf8Text,
                   const std::optional<NamedItem>& item = std::nullopt);

// A title from a playout system (kem-rds-ctl listen) sent as runText sends it; an artist and a
// title that came apart (ARTIST= and TITLE= lines) are its item, tagged for RT+.
ExitStatus runTitle(Session& session, const PlayoutItem& item);

// The clock command of "Обновить" with `bytes` (encoder::clockBytesNow() in the program).
ExitStatus runClock(Session& session, const encoder::ClockBytes& bytes);

// The stored configuration for a person, or as one JSON object; nothing is stored.
// With it, how the output text and the PS go on air (panels::onAirForms), from a library that
// can say.
ExitStatus runShow(Session& session, bool json);

// How `utf8Text` as the output text and the stored PS would go on air, asked of the library
// (panels::onAirForms); nothing is sent or stored. Fails with a library older than 177.
ExitStatus runPreview(Session& session, std::string_view utf8Text);

// What the encoder holds (its configuration, clock, firmware version and PS on air), for a
// person or as one JSON object. Only an encoder that answers questions can be read (UECP with
// acknowledgements, ASCII); nothing is sent but the questions.
ExitStatus runRead(Session& session, bool json);

// The encoder's configuration against the stored one as write would send it: Done when every
// field the encoder answered is the same, Different (one line a field on the output) when not.
ExitStatus runDiff(Session& session);

// What the stored configuration puts on air (as write would send it, the texts as the library
// prepares them) against what a receiver decodes from `source`: each field that differed and
// for how long; OffAirDiffers when a difference lasted longer than `graceSeconds`. Nothing is
// sent to the encoder.
ExitStatus runVerify(Session& session, receiver::SampleSource& source, double graceSeconds,
                     platform::StopSignal* stop);

}  // namespace kem::ctl
