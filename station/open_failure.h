// Why the encoder's port did not open, as the operator reads it: the library's cause
// (RDSLastError, a few English words) in the language of the window or of kem-rds-ctl.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kem::encoder {

enum class Language { Russian, English };

// The cause in `language`: a cause the program knows in Russian is translated, any other is
// kept as the library wrote it.
[[nodiscard]] std::string causeIn(std::string_view cause, Language language);

// `message` followed by " (cause)" when the library named a cause, as it stands otherwise.
[[nodiscard]] std::string withCause(const std::string& message,
                                    const std::optional<std::string>& cause, Language language);

}  // namespace kem::encoder
