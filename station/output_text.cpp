#include "output_text.h"

#include <algorithm>

#include "codepage.h"
#include "edit_mask.h"
#include "whole_number.h"

namespace kem::panels {
namespace {

std::string_view piece(std::string_view text, std::size_t index, std::size_t length) {
    const std::size_t start = index * kFragmentBytes;
    if (start >= text.size())
        return {};
    return text.substr(start, length);
}

}  // namespace

std::string joinOutText(const FragmentTexts& values, const std::string& codePage) {
    std::u32string joined;
    for (const std::u32string& value : values)
        joined += value;
    return codepage::unicodeToCodePageOmitting(joined, codePage).bytes;
}

AnsiFragments cutOutText(std::string_view ansiText) {
    AnsiFragments pieces;
    for (std::size_t k = 0; k < kFragmentCount; ++k) {
        pieces[k] = std::string(piece(ansiText, k, kFragmentBytes));
    }
    return pieces;
}

std::string laidOutText(std::string_view ansiText) {
    // The fill is ASCII, so it is the same byte in every single-byte code page.
    static const char fill = static_cast<char>(fields::EditMask(fields::kOutTextMask).fill());
    std::string laid;
    for (std::string piece : cutOutText(ansiText)) {
        while (!piece.empty() && piece.back() == fill)
            piece.pop_back();
        std::replace(piece.begin(), piece.end(), fill, ' ');
        laid += piece;
    }
    return laid;
}

AnsiFragments splitLoadedOutText(std::string_view ansiText) {
    AnsiFragments pieces = cutOutText(ansiText);
    const std::size_t last = kFragmentCount - 1;
    pieces[last] = std::string(piece(ansiText, last, std::string_view::npos));
    return pieces;
}

FragmentTexts fragmentsFromAnsi(const AnsiFragments& pieces, const std::string& codePage) {
    FragmentTexts texts;
    for (std::size_t k = 0; k < kFragmentCount; ++k) {
        texts[k] = codepage::codePageToUnicode(pieces[k], codePage);
    }
    return texts;
}

RepackedOutText repackOutText(const FragmentTexts& values, const std::string& codePage) {
    const std::string ansiText = joinOutText(values, codePage);
    return {fragmentsFromAnsi(cutOutText(ansiText), codePage),
            codepage::codePageToUnicode(ansiText, codePage)};
}

std::int32_t switchTimeValue(std::u32string_view valueText) {
    std::u32string digits;
    for (char32_t c : valueText) {
        if (c >= U'0' && c <= U'9')
            digits.push_back(c);
    }
    // Two positions always fit; only a text far longer than the field could overflow.
    return readWholeNumberOr(digits, kDefaultSwitchTime);
}

std::int32_t symbolCountValue(std::u32string_view valueText) {
    return readWholeNumberOr(valueText, kDefaultSymbolCount);
}

}  // namespace kem::panels
