// Case folding for matching typed text against list items, on code points, independent of the
// process's locale.
#pragma once

#include <string>
#include <string_view>

namespace kem::panels {

// Simple one-to-one folding to lower case. Covered: Basic Latin, Latin-1, Latin Extended-A,
// the Latin Extended-B letters of Romanian, Vietnamese and pinyin (Ơ, Ư, Ǎ to ǜ, Ȁ to ȟ),
// Latin Extended Additional (Vietnamese), Greek (with tonos, final sigma as sigma) and Cyrillic
// with the Cyrillic Supplement: every letter of the Windows ANSI code pages 1250 to 1258. ſ
// folds to s and µ to μ, as in Unicode's case folding; İ folds to i and ı stays dotless.
// Other characters fold to themselves.
[[nodiscard]] char32_t foldCase(char32_t c);

[[nodiscard]] std::u32string foldCase(std::u32string_view text);

}  // namespace kem::panels
