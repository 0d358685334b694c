/*
 * Checks how mask text is parsed and which characters each kind of place takes. The parsing test
 * flattens a mask into one string with describe and compares it, the flags and the fill with a
 * table row, so a wrong kind, order or letter case shows up as a readable difference. The other
 * test asks accepts and isRequired directly, without a mask. Mask text has up to three parts split
 * by semicolons: the pattern, the keep-length flag and the fill character.
 */
#include "edit_mask.h"

#include <string>

#include <gtest/gtest.h>

#include "characters.h"

namespace kem::fields {
namespace {

// A mask's positions in one line: the pattern letter of each input position ('0' required
// digit, '9' optional digit, 'A' required letter or digit, ...), a literal as '=' followed by
// its character, and '^' / 'v' after a position whose typed letters are upper / lower-cased.
std::string describe(const EditMask& mask) {
    std::string out;
    for (const MaskPosition& p : mask.positions()) {
        switch (p.kind) {
            case PositionKind::kRequiredDigit:
                out += '0';
                break;
            case PositionKind::kOptionalDigit:
                out += '9';
                break;
            case PositionKind::kDigitOrSign:
                out += '#';
                break;
            case PositionKind::kRequiredLetter:
                out += 'L';
                break;
            case PositionKind::kOptionalLetter:
                out += 'l';
                break;
            case PositionKind::kRequiredAlnum:
                out += 'A';
                break;
            case PositionKind::kOptionalAlnum:
                out += 'a';
                break;
            case PositionKind::kRequiredAny:
                out += 'C';
                break;
            case PositionKind::kOptionalAny:
                out += 'c';
                break;
            case PositionKind::kLiteral:
                // The leading '=' keeps a literal apart from a pattern letter: a literal 0 gives
                // =0, a required digit gives 0.
                out += "=" + toUtf8(std::u32string(1, p.literal));
                break;
        }
        if (p.letterCase == LetterCase::kUpper)
            out += '^';
        if (p.letterCase == LetterCase::kLower)
            out += 'v';
    }
    return out;
}

struct MaskCase {
    const char* name;
    std::string_view text;
    std::string positions;
    // Literals are left out: AF describes as 999=.9, which is five positions but four inputs.
    std::size_t inputCount;
    bool keepLength;
    bool rightAligned;
    char32_t fill;
};

// GoogleTest finds this through argument-dependent lookup and prints the row's name in a failure
// instead of its raw bytes.
void PrintTo(const MaskCase& c, std::ostream* os) {
    *os << c.name;
}

// Of the flags here only a lone 0 turns keep-length off; 00, an empty flag and a missing section
// leave it on. A missing or empty fill section gives '_'. A backslash makes the next character a
// literal, so 0\;0;0;# is a digit, a literal semicolon and a digit, then flag 0 and fill #. The
// directives > and < set the case of the places after them and <> ends it, which turns a>a<a<>a
// into aa^ava.
const MaskCase kMaskCases[] = {
    // The six masks of the window.
    {"PI", kPIMask, "A^A^A^A^", 4, true, false, U' '},
    {"PS", kPSMask, "cccccccc", 8, true, false, U' '},
    {"AF", kAFMask, "999=.9", 4, false, true, U' '},
    {"TimeSwitch", kTimeSwitchMask, "90", 2, true, false, U'_'},
    {"SymbNum", kSymbNumMask, "0", 1, true, false, U'_'},
    {"OutText", kOutTextMask, "cccccccc", 8, false, false, U'_'},
    // The other pattern characters and the odd corners of the syntax.
    {"AllKinds", "09#LlAaCc;1;*", "09#LlAaCc", 9, true, false, U'*'},
    {"CaseRuns", "a>a<a<>a;0;_", "aa^ava", 4, false, false, U'_'},
    {"LiteralsOfThemselves", "(999) 0-x;0; ", "=(999=)= 0=-=x", 4, false, false, U' '},
    {"EscapedSeparator", "0\\;0;0;#", "0=;0", 2, false, false, U'#'},
    {"EscapedPatternChars", "\\0\\>\\!\\\\9", "=0=>=!=\\9", 1, true, false, U'_'},
    {"TrailingBackslash", "99\\", "99", 2, true, false, U'_'},
    {"NoSections", "999", "999", 3, true, false, U'_'},
    {"NoFillSection", "999;0", "999", 3, false, false, U'_'},
    {"EmptyFillSection", "999;0;", "999", 3, false, false, U'_'},
    {"FlagOtherThanZeroKeeps", "999;00;_", "999", 3, true, false, U'_'},
    {"EmptyFlagKeeps", "999;;_", "999", 3, true, false, U'_'},
    {"CyrillicFillAndLiteral", "Ж9;0;ё", "=Ж9", 1, false, false, U'ё'},
    {"Empty", "", "", 0, true, false, U'_'},
    {"OnlyDirectives", "!><;0; ", "", 0, false, true, U' '},
};

class MaskParsing : public ::testing::TestWithParam<MaskCase> {};

TEST_P(MaskParsing, GivesPositionsAndFlags) {
    const MaskCase& c = GetParam();
    const EditMask mask(c.text);
    EXPECT_EQ(describe(mask), c.positions);
    // The size includes literals, unlike inputCount.
    EXPECT_EQ(mask.size(), mask.positions().size());
    EXPECT_EQ(mask.inputCount(), c.inputCount);
    EXPECT_EQ(mask.keepLength(), c.keepLength);
    EXPECT_EQ(mask.rightAligned(), c.rightAligned);
    EXPECT_EQ(mask.fill(), c.fill);
    // The same text given as code points parses the same.
    EXPECT_EQ(describe(EditMask(fromUtf8(c.text))), c.positions);
}

// The row name becomes part of the test name, so it must be unique in the table and hold only
// ASCII letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Masks, MaskParsing, ::testing::ValuesIn(kMaskCases),
                         [](const auto& row) { return std::string(row.param.name); });

struct AcceptCase {
    PositionKind kind;
    std::u32string accepted;
    std::u32string refused;
};

TEST(PositionKinds, AcceptTheirCharacters) {
    // The Arabic-Indic digit is refused, so a digit place means 0 to 9 alone. A literal place
    // accepts nothing.
    const AcceptCase cases[] = {
        {PositionKind::kRequiredDigit, U"0123456789", U" a+-._Ж٣"},
        {PositionKind::kOptionalDigit, U"0123456789", U" a+-._Ж"},
        {PositionKind::kDigitOrSign, U"09+-", U" a._"},
        {PositionKind::kRequiredLetter, U"aZжЁé", U"0 _.-"},
        {PositionKind::kOptionalLetter, U"aZжЁé", U"0 _.-"},
        {PositionKind::kRequiredAlnum, U"09aZжЁé", U" _.-×"},
        {PositionKind::kOptionalAlnum, U"09aZжЁé", U" _.-×"},
        {PositionKind::kRequiredAny, U" 0a_.Ж€~", U"\t\n\x7F\x85"},
        {PositionKind::kOptionalAny, U" 0a_.Ж€~", U"\t\n\x7F\x85"},
        {PositionKind::kLiteral, U"", U"0a ._"},
    };
    for (const AcceptCase& c : cases) {
        for (char32_t ch : c.accepted) {
            // The casts print the code point as a number, which stays readable for control
            // characters too.
            EXPECT_TRUE(accepts(c.kind, ch)) << int(c.kind) << " " << unsigned(ch);
        }
        for (char32_t ch : c.refused) {
            EXPECT_FALSE(accepts(c.kind, ch)) << int(c.kind) << " " << unsigned(ch);
        }
    }
    EXPECT_TRUE(isRequired(PositionKind::kRequiredDigit));
    EXPECT_TRUE(isRequired(PositionKind::kRequiredAlnum));
    EXPECT_FALSE(isRequired(PositionKind::kOptionalDigit));
    EXPECT_FALSE(isRequired(PositionKind::kOptionalAny));
    EXPECT_FALSE(isRequired(PositionKind::kLiteral));
}

}  // namespace
}  // namespace kem::fields
