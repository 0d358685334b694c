// The output text: up to 64 bytes of ANSI text that the encoder steps through on air, edited as
// eight fragment fields of eight characters, and the two values that pace it.
//
// Fragment values are what the fields read (unfilled end positions dropped, others as spaces),
// as code points. The text crosses to the encoder library and is cut into fragments in the ANSI
// code page, which is single-byte: a byte is a character, so a cut never splits one. Code pages
// are passed in (kem::codepage::ansiCodePage() in the program) so that tests can name one.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "byte_protocol.h"

namespace kem::panels {

inline constexpr std::size_t kFragmentCount = 8;
inline constexpr std::size_t kFragmentBytes = 8;
// The fragments together fill the longest text the encoder takes.
static_assert(kFragmentCount * kFragmentBytes == protocol::kMaxTextLength);

// Fragments 1 to 8 in order.
using FragmentTexts = std::array<std::u32string, kFragmentCount>;
using AnsiFragments = std::array<std::string, kFragmentCount>;

// The output text as it goes to the library and the settings: the fragment values joined in
// order, converted to `codePage`. Not cut: a fragment written longer than eight stays whole.
[[nodiscard]] std::string joinOutText(const FragmentTexts& values, const std::string& codePage);

// Fragment k gets bytes 8(k-1) to 8k-1 of the text, fewer or none where it ends sooner; bytes
// from 64 on go nowhere.
[[nodiscard]] AnsiFragments cutOutText(std::string_view ansiText);

// The output text as the fragment fields hold it once `ansiText` has been laid into them, the
// way leaving a fragment field lays a typed text: cut into 8-byte pieces (bytes from 64 on go
// nowhere), and in each piece the fields' fill character ('_') is no character: read as a space
// inside the piece, dropped at its end. The pieces joined again.
[[nodiscard]] std::string laidOutText(std::string_view ansiText);

// How a stored output text is laid into the fragments when the settings are loaded: fragments 1
// to 7 get successive 8-byte pieces, fragment 8 everything from byte 56 on, uncut.
[[nodiscard]] AnsiFragments splitLoadedOutText(std::string_view ansiText);

[[nodiscard]] FragmentTexts fragmentsFromAnsi(const AnsiFragments& pieces,
                                              const std::string& codePage);

struct RepackedOutText {
    FragmentTexts fragments;     // to write into the fragment fields
    std::u32string controlLine;  // the whole joined text, beyond 64 bytes too
};

// The text closed up: joined, converted to `codePage` and cut into 8-byte fragments, so that
// unfilled space at the end of a fragment disappears and only the last non-empty fragment can be
// shorter than eight. Characters the code page lacks come back as the conversion replaced them.
[[nodiscard]] RepackedOutText repackOutText(const FragmentTexts& values,
                                            const std::string& codePage);

// The time between changes when its field holds no digit, and the characters per step when its
// field isn't a whole number. Word mode always sends words of six.
inline constexpr std::int32_t kDefaultSwitchTime = 5;
inline constexpr std::int32_t kDefaultSymbolCount = 6;
inline constexpr std::u32string_view kWordModeSymbolCountText = U"6";

// The switch-time field's value: the digits it holds read as one decimal number, other
// positions (unfilled ones read as spaces) ignored; 5 when it holds no digit.
[[nodiscard]] std::int32_t switchTimeValue(std::u32string_view valueText);

// The symbol-count field's value by whole-number reading; 6 when it isn't a whole number.
[[nodiscard]] std::int32_t symbolCountValue(std::u32string_view valueText);

}  // namespace kem::panels
