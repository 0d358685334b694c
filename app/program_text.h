// Texts the program makes from rules: its title and the error box's message.
#pragma once

#include <string>

#include <QString>

namespace kem::app {

// The title of the program, the caption of every message box: the program file's name
// without its folder, cut at its first ".", every character after the first in lower
// case ("/opt/KEM_RDS" and "KEM_RDS.exe" give "Kem_rds").
[[nodiscard]] QString programTitle(const QString& programPath);

// An error's message as the error box shows it: a full stop is added when the message is
// not empty and its last character sorts after ".".
[[nodiscard]] QString errorBoxText(const QString& message);

// Texts that cross the encoder library: single-byte text in the process's ANSI code page.
[[nodiscard]] QString fromLibraryText(const std::string& bytes);
[[nodiscard]] std::string toLibraryText(const QString& text);

}  // namespace kem::app
