// The RDS basic character set (IEC 62106 code table E.1), code by code: the library converts
// text into it, the program shows what goes on air from it.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>

namespace kem::protocol {

// A code with no character of its own: the control codes and 0x7F, 0xFF.
inline constexpr char32_t kUnassignedRdsCode = 0;

// IEC 62106 code table E.1, the basic character set of PS, PTYN and
// RadioText (EN 50067:1998 Annex E, figure E.1). Codes 0x00..0x1F are control
// codes: RadioText uses 0x0A (line feed), 0x0B (end of headline), 0x0D (end
// of text) and 0x1F (soft hyphen), none of them a character of the text.
// 0x20..0x7E follow ISO 646 except 0x24, 0x5E, 0x60 and 0x7E; '$' is at 0xAB.
// 0x8D is the German sharp s, 0x9D/0xA4 the Turkish g/G with breve.
// One string per row of 16 codes from 0x20 up; U+0000 marks the two unused
// positions 0x7F and 0xFF.
// clang-format off
inline constexpr std::array<std::u32string_view, 14> kRowsFrom0x20{
    U" !\"#\u00A4%&'()*+,-./",            // 0x24: currency sign
    U"0123456789:;<=>?",
    U"@ABCDEFGHIJKLMNO",
    U"PQRSTUVWXYZ[\\]\u2015_",            // 0x5E: horizontal bar
    U"\u2016abcdefghijklmno",              // 0x60: double vertical line
    std::u32string_view(U"pqrstuvwxyz{|}\u00AF\0", 16),  // 0x7E: overline (macron)
    U"áàéèíìóòúùÑÇŞß¡Ĳ",
    U"âäêëîïôöûüñçş\u011Fıĳ",              // 0x9D: g with breve
    U"ªα©‰\u011Eěňőπ€£$←↑→↓",              // 0xA4: G with breve
    U"º¹²³±İńű\u00B5¿÷°¼½¾§",              // 0xB8: micro sign
    U"ÁÀÉÈÍÌÓÒÚÙŘČŠŽÐĿ",
    U"ÂÄÊËÎÏÔÖÛÜřčšžđŀ",
    U"ÃÅÆŒŷÝÕØÞŊŔĆŚŹŦð",
    std::u32string_view(U"ãåæœŵýõøþŋŕćśźŧ\0", 16),
};
// clang-format on
static_assert(std::ranges::all_of(kRowsFrom0x20, [](auto row) { return row.size() == 16; }),
              "a row of the basic character set is not 16 codes long");

inline constexpr std::array<char32_t, 256> kBasicCharset = [] {
    std::array<char32_t, 256> table{};  // control codes stay kUnassignedRdsCode
    std::size_t code = 0x20;
    for (std::u32string_view row : kRowsFrom0x20) {
        for (char32_t c : row)
            table[code++] = c;
    }
    return table;
}();

// The character of `code`, kUnassignedRdsCode for a code without one.
[[nodiscard]] constexpr char32_t rdsCharacter(std::uint8_t code) {
    return kBasicCharset[code];
}

}  // namespace kem::protocol
