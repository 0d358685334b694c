// Letter case on Unicode code points, independent of the process's locale: the upper-case
// positions of the masked fields and the matching of typed text against list items use this one
// table.
//
// Unicode's simple (one-to-one) case mapping for every letter of the Windows ANSI code pages 1250
// to 1258 and the scripts around them: Basic Latin, Latin-1, Latin Extended-A, the Latin
// Extended-B letters of Romanian, Vietnamese and pinyin (Ơ, Ư, Ǎ to ǜ, Ǟ to ȳ), Latin Extended
// Additional, Greek with its Coptic letters Ϙ to ϯ, Cyrillic with its supplement, and Armenian.
// Characters without a counterpart come back unchanged.
#pragma once

#include <string>
#include <string_view>

namespace kem::text {

// ς, ı, ſ and µ have a capital (Σ, I, S, Μ) whose small letter is another one.
[[nodiscard]] char32_t toUpper(char32_t c);
// İ and ẞ have a small letter (i, ß) whose capital is another one.
[[nodiscard]] char32_t toLower(char32_t c);

// Case folding for matching: Unicode's simple case folding, so that ς folds to σ, ſ to s, µ to μ,
// ẞ to ß and İ to i, while ı stays dotless.
[[nodiscard]] char32_t foldCase(char32_t c);
[[nodiscard]] std::u32string foldCase(std::u32string_view text);

// Names in settings files and on the wire (a protocol, a scheme, "tcp://"): ASCII letters alike in
// either case, every other byte only itself, whatever the process's locale.
[[nodiscard]] bool equalAsciiNoCase(std::string_view a, std::string_view b);
[[nodiscard]] bool startsWithAsciiNoCase(std::string_view text, std::string_view prefix);

}  // namespace kem::text
