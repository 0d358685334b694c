// Which key presses type characters, the way Qt's own line edits decide it.
#pragma once

class QKeyEvent;

namespace kem::widgets {

// A press with printable text that is no Ctrl command. Alt with Ctrl types (AltGr on some
// layouts), and formatting characters such as the zero-width joiner type even with Ctrl+Shift.
[[nodiscard]] bool typesText(const QKeyEvent& event);

}  // namespace kem::widgets
