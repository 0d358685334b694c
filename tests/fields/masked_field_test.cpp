/*
 * Drives a masked field through its public calls and checks what the user would see, what the
 * program would read and where the caret ends up. Most tests are tables: each row starts a new
 * field, writes a value, replays some user actions and compares the outcome with the row. Three
 * pieces of state run through them all: the display, the caret with its selection, and the
 * modified flag, which user edits set and a write that changes the display clears. Entry and such
 * a write also set the value Esc goes back to, so the order of enter, write and typing matters in
 * the later tests.
 */
#include "masked_field.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "characters.h"

namespace kem::fields {
namespace {

// What the user sees, with literals and fill characters in place; tests compare it before and
// after a call to tell whether anything really changed.
std::string shown(const MaskedField& f) {
    return toUtf8(f.displayText());
}
// What the program gets, which can differ from the display: the AF display " 87.6" reads as 876,
// and the OutText display "A_B_____" reads as "A B".
std::string value(const MaskedField& f) {
    return toUtf8(f.read());
}
// Converts to code points first, so a Cyrillic letter takes one position and not two bytes. The
// result says whether the display changed, not whether the value was taken whole.
bool write(MaskedField& f, std::string_view v) {
    return f.write(fromUtf8(v));
}

// Types a display position by position as the user would, clicking each position first and
// leaving those that show the fill character or a literal alone.
void typeDisplay(MaskedField& f, std::string_view display) {
    const std::u32string text = fromUtf8(display);
    // A display of the wrong length would make the positions below meaningless. A failed ASSERT
    // leaves only this helper, so the calling test still runs its own checks.
    ASSERT_EQ(text.size(), f.length()) << display;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // The fill depends on the field: a space is skipped in AF and PS, where it stands for an
        // unfilled place, but typed in OutText, whose fill is '_'.
        if (text[i] == f.mask().fill() || f.ruleAt(i).kind == PositionKind::kLiteral)
            continue;
        // setCaret goes exactly where it is told. click would fall back to the first unfilled
        // place, and " 87.6" could then not leave place 0 empty.
        f.setCaret(i);
        ASSERT_TRUE(f.typeChar(text[i]).accepted) << display << " at " << i;
    }
}

// ---------------------------------------------------------------------------------------------
// Reading and writing: the display a value gives and the value a display gives.

enum class How : std::uint8_t { kTyped, kWritten };

// One value and both views of it. The input is a full-length display for kTyped and a raw value
// for kWritten, so the same text can mean different things in the two modes.
struct ValueCase {
    const char* name;
    FieldSetup setup;
    How how;
    std::string input;  // the display typed, or the value written
    std::string display;
    std::string value;
};

void PrintTo(const ValueCase& c, std::ostream* os) {
    *os << c.name;
}

// AF fills from the right: 876 has three characters for four input places, so the first stays
// unfilled and the display is " 87.6"; reading drops unfilled places in front but keeps those
// behind, so "876. " reads "876 ". A keep-length field pads and cuts to the mask: PI turns 12 into
// "12  " and C2015 into C201. A free-length one grows instead, and the reading may then differ
// from what was written: 10155 shows as 1015.5 and reads 101.5.
const ValueCase kValueCases[] = {
    // Frequency fields: right-aligned, a literal point, free length.
    {"AF_Typed101_5", kAFField, How::kTyped, "101.5", "101.5", "1015"},
    {"AF_Typed87_6FirstPlaceUnfilled", kAFField, How::kTyped, " 87.6", " 87.6", "876"},
    {"AF_Untouched", kAFField, How::kTyped, "   . ", "   . ", ""},
    {"AF_TypedFromFirstPlaceEndsInSpace", kAFField, How::kTyped, "876. ", "876. ", "876 "},
    {"AF_TypedLeadingZero", kAFField, How::kTyped, "087.6", "087.6", "0876"},
    {"AF_TypedInnerGap", kAFField, How::kTyped, "1 1.5", "1 1.5", "1 15"},
    {"AF_Write1015", kAFField, How::kWritten, "1015", "101.5", "1015"},
    {"AF_Write876", kAFField, How::kWritten, "876", " 87.6", "876"},
    {"AF_WriteEmpty", kAFField, How::kWritten, "", "   . ", ""},
    {"AF_WriteFiveDigitsKeepsAllReadsFour", kAFField, How::kWritten, "10155", "1015.5", "101.5"},
    {"AF_WriteSixDigits", kAFField, How::kWritten, "100000", "10000.0", "1000.0"},
    {"AF_WriteNegative", kAFField, How::kWritten, "-5", "  -.5", "-5"},
    {"AF_WriteInnerSpaceIsUnfilled", kAFField, How::kWritten, "1 5", " 1 .5", "1 5"},
    {"AF_WriteLeadingSpaceIsUnfilled", kAFField, How::kWritten, " 876", " 87.6", "876"},
    // Output text fragments: free length, '_' fill, no literals.
    {"OutText_GapReadsAsSpace", kOutTextField, How::kTyped, "A_B_____", "A_B_____", "A B"},
    {"OutText_TrailingUnfilledDropped", kOutTextField, How::kTyped, "AB______", "AB______", "AB"},
    {"OutText_TypedSpaceSurvives", kOutTextField, How::kTyped, "AB _____", "AB _____", "AB "},
    {"OutText_Untouched", kOutTextField, How::kTyped, "________", "________", ""},
    {"OutText_WriteTwentyKeepsAll", kOutTextField, How::kWritten, "ABCDEFGHIJKLMNOPQRST",
     "ABCDEFGHIJKLMNOPQRST", "ABCDEFGHIJKLMNOPQRST"},
    {"OutText_WriteFillIsUnfilled", kOutTextField, How::kWritten, "A_B__", "A_B_____", "A B"},
    {"OutText_WriteSpacesSurvive", kOutTextField, How::kWritten, "AB  ", "AB  ____", "AB  "},
    {"OutText_WriteCyrillic", kOutTextField, How::kWritten, "Привет", "Привет__", "Привет"},
    {"OutText_WriteEmpty", kOutTextField, How::kWritten, "", "________", ""},
    // Programme identification: keep-length, upper-cased typing.
    {"PI_Untouched", kPIField, How::kTyped, "    ", "    ", "    "},
    {"PI_Typed12", kPIField, How::kTyped, "12  ", "12  ", "12  "},
    {"PI_TypedGap", kPIField, How::kTyped, "1 3 ", "1 3 ", "1 3 "},
    {"PI_WriteKeepsCase", kPIField, How::kWritten, "ab1c", "ab1c", "ab1c"},
    {"PI_WriteCutToFour", kPIField, How::kWritten, "C2015", "C201", "C201"},
    {"PI_WriteShortIsPadded", kPIField, How::kWritten, "12", "12  ", "12  "},
    // Programme service name: keep-length, any character.
    {"PS_Typed", kPSField, How::kTyped, "Радио 1 ", "Радио 1 ", "Радио 1 "},
    {"PS_WriteShort", kPSField, How::kWritten, "Radio 1", "Radio 1 ", "Radio 1 "},
    {"PS_WriteLongIsCut", kPSField, How::kWritten, "ABCDEFGHIJ", "ABCDEFGH", "ABCDEFGH"},
    {"PS_WriteLeadingSpaces", kPSField, How::kWritten, "  X", "  X     ", "  X     "},
    // Time between changes: optional digit, required digit, keep-length, '_' fill.
    {"TimeSwitch_Write7", kTimeSwitchField, How::kWritten, "7", "7_", "7 "},
    {"TimeSwitch_TypedSecondPlace", kTimeSwitchField, How::kTyped, "_7", "_7", " 7"},
    {"TimeSwitch_Untouched", kTimeSwitchField, How::kTyped, "__", "__", "  "},
    {"TimeSwitch_WriteLongIsCut", kTimeSwitchField, How::kWritten, "123", "12", "12"},
    {"TimeSwitch_WriteSpaceIsUnfilled", kTimeSwitchField, How::kWritten, " 5", "_5", " 5"},
    {"TimeSwitch_WriteFillIsUnfilled", kTimeSwitchField, How::kWritten, "_5", "_5", " 5"},
    // Characters per step: one required digit.
    {"SymbNum_Write6", kSymbNumField, How::kWritten, "6", "6", "6"},
    {"SymbNum_WriteEmpty", kSymbNumField, How::kWritten, "", "_", " "},
    // Written values are shown as given, without the typing rules.
    {"SymbNum_WriteIsNotChecked", kSymbNumField, How::kWritten, "-1", "-", "-"},
};

class FieldValue : public ::testing::TestWithParam<ValueCase> {};

TEST_P(FieldValue, DisplayAndReading) {
    const ValueCase& c = GetParam();
    MaskedField f(c.setup);
    if (c.how == How::kTyped) {
        typeDisplay(f, c.input);
    } else {
        write(f, c.input);
    }
    EXPECT_EQ(shown(f), c.display);
    EXPECT_EQ(value(f), c.value);
}

INSTANTIATE_TEST_SUITE_P(WorkedValues, FieldValue, ::testing::ValuesIn(kValueCases),
                         [](const auto& row) { return std::string(row.param.name); });

// Two writes in a row to the same field and whether the second must report a change.
struct RewriteCase {
    const char* name;
    FieldSetup setup;
    std::string first;
    std::string second;
    bool secondChanges;
};

void PrintTo(const RewriteCase& c, std::ostream* os) {
    *os << c.name;
}

// What counts is the display, not the strings. In TimeSwitch 7, "7_" and "7 " all show as "7_", so
// rewriting one as another changes nothing. In OutText a written space is a character of its own:
// "AB" shows as "AB______" but "AB " as "AB _____", which is a change.
const RewriteCase kRewriteCases[] = {
    {"SameValue", kAFField, "1015", "1015", false},
    {"PaddedKeepLength", kPIField, "12", "12  ", false},
    {"FillForMissing", kTimeSwitchField, "7", "7_", false},
    {"SpaceForMissing", kTimeSwitchField, "7", "7 ", false},
    {"FillInFreeLength", kOutTextField, "AB", "AB__", false},
    {"LeadingUnfilledInRightAligned", kAFField, "876", " 876", false},
    {"EmptyAndBlankPS", kPSField, "", "        ", false},
    {"SpaceInFreeLengthIsACharacter", kOutTextField, "AB", "AB ", true},
    {"LeadingZero", kAFField, "876", "0876", true},
    {"CaseCounts", kPIField, "abcd", "ABCD", true},
    {"LongerValue", kOutTextField, "ABCDEFGH", "ABCDEFGHI", true},
};

class FieldRewrite : public ::testing::TestWithParam<RewriteCase> {};

TEST_P(FieldRewrite, ReportsAChangeExactlyWhenTheDisplayChanges) {
    const RewriteCase& c = GetParam();
    MaskedField f(c.setup);
    write(f, c.first);
    const std::string before = shown(f);
    // The returned flag and the real difference in display are both held against the row, so a
    // flag that agrees with the row by mistake still fails on the next line.
    EXPECT_EQ(write(f, c.second), c.secondChanges);
    EXPECT_EQ(shown(f) != before, c.secondChanges);
}

INSTANTIATE_TEST_SUITE_P(Writes, FieldRewrite, ::testing::ValuesIn(kRewriteCases),
                         [](const auto& row) { return std::string(row.param.name); });

// An untouched field already shows nothing but fill and literals, which is also what an empty
// value gives, so a program that clears a new field must not be told of a change.
TEST(FieldWrite, FirstWriteOfAnEmptyValueIntoAFreshFieldChangesNothing) {
    for (const FieldSetup& setup :
         {kPIField, kPSField, kAFField, kTimeSwitchField, kSymbNumField, kOutTextField}) {
        MaskedField f(setup);
        EXPECT_FALSE(f.write(U"")) << setup.mask;
    }
}

// ---------------------------------------------------------------------------------------------
// Editing: typing, selections, Backspace and Delete, cut and paste.

struct Action {
    // Only some members matter for each kind: text for kType and kPaste, start for kCaret, kClick
    // and kSelect, length for kSelect alone. The rest keep their defaults.
    enum class Op : std::uint8_t {
        kType,
        kCaret,
        kClick,
        kSelect,
        kSelectAll,
        kEnterByKeyboard,
        kBackspace,
        kDelete,
        // Pasting differs from typing the same text: a refused character uses up its place. In PI,
        // pasting "a-c" gives "A C ", while typing it would give "AC  ", since a refused key
        // leaves the caret where it was.
        kPaste,
        kCut
    };
    Op op;
    std::string text = {};
    std::size_t start = 0;
    std::size_t length = 0;
};

// The members not listed take their default values, so these helpers name only what their action
// uses.
Action typed(std::string text) {
    return {Action::Op::kType, std::move(text)};
}
Action caretAt(std::size_t position) {
    return {Action::Op::kCaret, {}, position};
}
// Unlike caretAt, the position here is a wish: the field may move the caret back to its first
// unfilled place.
Action clickingAt(std::size_t position) {
    return {Action::Op::kClick, {}, position};
}
// The range may run past the end; the field cuts it to its length.
Action selecting(std::size_t start, std::size_t length) {
    return {Action::Op::kSelect, {}, start, length};
}
Action selectingAll() {
    return {Action::Op::kSelectAll};
}
Action enteringByKeyboard() {
    return {Action::Op::kEnterByKeyboard};
}
Action backspacing() {
    return {Action::Op::kBackspace};
}
Action deleting() {
    return {Action::Op::kDelete};
}
Action pasting(std::string text) {
    return {Action::Op::kPaste, std::move(text)};
}
Action cutting() {
    return {Action::Op::kCut};
}

// A starting value, the user's actions in order, and the state after the last of them. Only the
// end is compared, so a step in the middle is checked through its effect on the display and caret.
struct EditCase {
    const char* name;
    FieldSetup setup;
    std::string written;  // the value before the user starts
    std::vector<Action> actions;
    std::string display;
    std::size_t caret;
    // Left empty in rows without a cut, where the test then expects an empty clipboard. A paste
    // takes its text from the row and not from here.
    std::string clipboard = {};  // what the last cut returned
};

void PrintTo(const EditCase& c, std::ostream* os) {
    *os << c.name;
}

// This and kTwenty must stay above kEditCases, whose rows copy them: objects in one source file
// are initialized in the order of their definitions.
const std::string kEight = "ABCDEFGH";
const std::string kTwenty = "ABCDEFGHIJKLMNOPQRST";

// Two traces show the main rules. In Click_HalfAFPastThePoint, typing 10 gives "10 . ", the click
// at 5 falls back to place 2, the 1 lands there and the caret steps over the point to 4, where the
// 5 completes 101.5. In PI_TypingOverASelectionEmptiesIt, selecting B and C of ABCD and typing x
// empties both places first and fills only the first, giving "AX D". Caret values count places
// from 0 and may equal the length, which means after the last place.
const EditCase kEditCases[] = {
    // A click never leaves the caret past the first unfilled position: typing goes on where the
    // text ends, and into an empty field from its first position.
    {"Click_EmptyPIMiddle", kPIField, "", {clickingAt(2), typed("c201")}, "C201", 4},
    {"Click_EmptyPIEnd", kPIField, "", {clickingAt(4), typed("c201")}, "C201", 4},
    {"Click_EmptyPIStart", kPIField, "", {clickingAt(0), typed("c2")}, "C2  ", 2},
    {"Click_HalfPIPastTheText",
     kPIField,
     "",
     {caretAt(0), typed("c2"), clickingAt(4), typed("01")},
     "C201",
     4},
    {"Click_HalfPIInTheText",
     kPIField,
     "",
     {caretAt(0), typed("c2"), clickingAt(1), typed("x")},
     "CX  ",
     2},
    {"Click_FullPIWhereItFell", kPIField, "ABCD", {clickingAt(2), typed("z")}, "ABZD", 3},
    {"Click_EmptyAFMiddle", kAFField, "", {clickingAt(3), typed("1015")}, "101.5", 5},
    {"Click_EmptyAFEnd", kAFField, "", {clickingAt(5), typed("1015")}, "101.5", 5},
    {"Click_HalfAFPastThePoint",
     kAFField,
     "",
     {caretAt(0), typed("10"), clickingAt(5), typed("15")},
     "101.5",
     5},
    {"Click_HalfAFBeforeTheGap",
     kAFField,
     "",
     {caretAt(0), typed("101"), clickingAt(5), typed("5")},
     "101.5",
     5},
    {"Click_EmptyFragmentMiddle", kOutTextField, "", {clickingAt(5), typed("ABC")}, "ABC_____", 3},
    {"Click_HalfFragmentPastTheText",
     kOutTextField,
     "",
     {caretAt(0), typed("HELLO"), clickingAt(8), typed("!")},
     "HELLO!__",
     6},
    {"Click_HalfFragmentInTheText",
     kOutTextField,
     "",
     {caretAt(0), typed("HELLO"), clickingAt(1), typed("A")},
     "HALLO___",
     2},
    // Programme identification.
    {"PI_TabThenOneLetterLeavesThreeUnfilled",
     kPIField,
     "",
     {enteringByKeyboard(), typed("a")},
     "A   ",
     1},
    {"PI_LettersUpperCased", kPIField, "", {caretAt(0), typed("c2ж1")}, "C2Ж1", 4},
    {"PI_RefusedCharacterChangesNothing", kPIField, "AB", {caretAt(1), typed("-")}, "AB  ", 1},
    {"PI_TypingOverwrites", kPIField, "ABCD", {caretAt(1), typed("xy")}, "AXYD", 3},
    {"PI_OnePositionSelectionIsOverwritten",
     kPIField,
     "ABCD",
     {selecting(1, 1), typed("x")},
     "AXCD",
     2},
    {"PI_TypingOverASelectionEmptiesIt",
     kPIField,
     "ABCD",
     {selecting(1, 2), typed("x")},
     "AX D",
     2},
    {"PI_RefusedOverASelectionStillEmptiesIt",
     kPIField,
     "ABCD",
     {selecting(1, 2), typed("-")},
     "A  D",
     1},
    {"PI_TypingAtTheEndIsRefused", kPIField, "ABCD", {caretAt(4), typed("x")}, "ABCD", 4},
    {"PI_PasteRefusesPerPositionAndUpperCases",
     kPIField,
     "",
     {caretAt(0), pasting("a-c")},
     "A C ",
     3},
    // Frequency fields.
    {"AF_DigitsFromFirstPlace", kAFField, "", {caretAt(0), typed("876")}, "876. ", 4},
    {"AF_TypingThePointJumpsPastIt", kAFField, "", {caretAt(0), typed(".5")}, "   .5", 5},
    {"AF_PointAfterTwoDigitsLeavesTheThirdAlone",
     kAFField,
     "",
     {caretAt(0), typed("87.6")},
     "87 .6",
     5},
    {"AF_LeadingZero", kAFField, "", {caretAt(0), typed("087.6")}, "087.6", 5},
    {"AF_FirstPlaceLeftUnfilled", kAFField, "", {caretAt(1), typed("876")}, " 87.6", 5},
    {"AF_CaretOnThePointTypesAfterIt", kAFField, "", {caretAt(3), typed("5")}, "   .5", 5},
    {"AF_LetterRefused", kAFField, "1015", {caretAt(0), typed("x")}, "101.5", 0},
    {"AF_BackspaceSkipsThePoint", kAFField, "1015", {caretAt(4), backspacing()}, "10 .5", 2},
    {"AF_BackspaceTwiceFromTheEnd",
     kAFField,
     "1015",
     {caretAt(5), backspacing(), backspacing()},
     "10 . ",
     2},
    {"AF_DeleteOnThePointEmptiesThePlaceAfterIt",
     kAFField,
     "1015",
     {caretAt(3), deleting()},
     "101. ",
     3},
    {"AF_PasteOfACopiedDisplay", kAFField, "", {caretAt(0), pasting("101.5")}, "101.5", 5},
    {"AF_PasteWithoutThePoint", kAFField, "", {caretAt(0), pasting("1015")}, "101.5", 5},
    {"AF_CutAllTakesTheDisplay",
     kAFField,
     "1015",
     {selectingAll(), cutting()},
     "   . ",
     0,
     "101.5"},
    {"AF_KeyboardEntryKeepsTheCaret",
     kAFField,
     "1015",
     {caretAt(2), enteringByKeyboard(), typed("9")},
     "109.5",
     4},
    {"AF_TypingInALongValueKeepsItsLength",
     kAFField,
     "10155",
     {caretAt(0), typed("2")},
     "2015.5",
     1},
    // Output text fragments.
    {"OutText_TypedFillIsUnfilled", kOutTextField, "", {caretAt(0), typed("A_B")}, "A_B_____", 3},
    {"OutText_TypedSpaceShows", kOutTextField, "", {caretAt(0), typed("AB ")}, "AB _____", 3},
    {"OutText_BackspaceEmptiesBeforeTheCaret",
     kOutTextField,
     kEight,
     {caretAt(3), backspacing()},
     "AB_DEFGH",
     2},
    {"OutText_BackspaceAtTheStartDoesNothing",
     kOutTextField,
     kEight,
     {caretAt(0), backspacing()},
     kEight,
     0},
    {"OutText_DeleteKeepsTheCaret", kOutTextField, kEight, {caretAt(3), deleting()}, "ABC_EFGH", 3},
    {"OutText_DeleteAtTheEndDoesNothing",
     kOutTextField,
     kEight,
     {caretAt(8), deleting()},
     kEight,
     8},
    {"OutText_BackspaceOnASelection",
     kOutTextField,
     kEight,
     {selecting(1, 3), backspacing()},
     "A___EFGH",
     1},
    {"OutText_DeleteOnASelection",
     kOutTextField,
     kEight,
     {selecting(5, 9), deleting()},
     "ABCDE___",
     5},
    {"OutText_PasteDropsWhatRunsPastTheEnd",
     kOutTextField,
     kEight,
     {caretAt(6), pasting("XYZ")},
     "ABCDEFXY",
     8},
    {"OutText_PasteReplacesTheSelection",
     kOutTextField,
     kEight,
     {selectingAll(), pasting("Hi")},
     "Hi______",
     2},
    {"OutText_PasteOfAControlCharacterLeavesItUnfilled",
     kOutTextField,
     kEight,
     {caretAt(0), pasting("x\ty")},
     "x_yDEFGH",
     3},
    {"OutText_CutTheSelection",
     kOutTextField,
     kEight,
     {selecting(2, 3), cutting()},
     "AB___FGH",
     2,
     "CDE"},
    {"OutText_CutWithoutASelectionDoesNothing",
     kOutTextField,
     kEight,
     {caretAt(2), cutting()},
     kEight,
     2,
     ""},
    {"OutText_CutThenPasteBack",
     kOutTextField,
     kEight,
     {selecting(0, 3), cutting(), caretAt(5), pasting("ABC")},
     "___DEABC",
     8,
     "ABC"},
    {"OutText_TypingStopsAtTheEndOfALongValue",
     kOutTextField,
     "ABCDEFGHIJ",
     {caretAt(9), typed("xy")},
     "ABCDEFGHIx",
     10},
    {"OutText_SelectionPastTheEndIsClamped",
     kOutTextField,
     kTwenty,
     {selecting(18, 5), typed("x")},
     "ABCDEFGHIJKLMNOPQRx_",
     19},
    // Time between changes and characters per step.
    {"TimeSwitch_DigitsOnly", kTimeSwitchField, "", {caretAt(0), typed("a7")}, "7_", 1},
    {"SymbNum_KeyboardEntryThenDigit",
     kSymbNumField,
     "6",
     {enteringByKeyboard(), typed("3")},
     "3",
     1},
};

class FieldEditing : public ::testing::TestWithParam<EditCase> {};

TEST_P(FieldEditing, ActionsGiveDisplayAndCaret) {
    const EditCase& c = GetParam();
    MaskedField f(c.setup);
    write(f, c.written);
    // Measured after the write, because a long value can make a free-length field longer than its
    // mask: 10155 takes six places in AF. Editing must not change it from here on.
    const std::size_t length = f.length();
    std::string clipboard;
    for (const Action& a : c.actions) {
        switch (a.op) {
            case Action::Op::kType:
                // The results are ignored because refused keys are valid steps here: in TimeSwitch
                // "a7" drops the a and puts 7 at place 0. Each accepted key moves the caret for
                // the next one.
                for (char32_t ch : fromUtf8(a.text))
                    f.typeChar(ch);
                break;
            case Action::Op::kCaret:
                f.setCaret(a.start);
                break;
            case Action::Op::kClick:
                // In a field with no unfilled place the caret stays where the click fell: in ABCD
                // a click at 2 followed by z gives ABZD.
                f.click(a.start);
                break;
            case Action::Op::kSelect:
                // A range past the end is cut: start 18 and length 5 in a twenty-character value
                // covers the last two places, so typing x there leaves one filled and one
                // unfilled.
                f.select(a.start, a.length);
                break;
            case Action::Op::kSelectAll:
                f.selectAll();
                break;
            case Action::Op::kEnterByKeyboard:
                // Most fields here select their whole content on this entry, so the next key
                // replaces it. AF keeps the caret: at 2 in 101.5, typing 9 gives 109.5.
                f.enter(EntryBy::kKeyboard);
                break;
            case Action::Op::kBackspace:
                // Without a selection this empties the place before the caret and moves there,
                // stepping over a literal: from 4 in 101.5 it empties place 2 and gives "10 .5".
                f.backspace();
                break;
            case Action::Op::kDelete:
                // Deleting leaves the caret alone. On a literal it empties the input place after
                // it: at 3 in 101.5 the result is "101. " with the caret still at 3.
                f.del();
                break;
            case Action::Op::kPaste:
                // Characters past the last place are dropped: XYZ pasted at 6 of eight places
                // leaves XY and a caret of 8. Text with or without the literal point gives the
                // same AF display.
                f.paste(fromUtf8(a.text));
                break;
            case Action::Op::kCut:
                // The cut text is taken from the display, so a literal comes along: cutting all of
                // AF yields 101.5 and not 1015.
                clipboard = toUtf8(f.cut().text);
                break;
        }
    }
    EXPECT_EQ(shown(f), c.display);
    EXPECT_EQ(f.caret(), c.caret);
    EXPECT_EQ(clipboard, c.clipboard);
    EXPECT_EQ(f.length(), length) << "editing changed the field's length";
}

INSTANTIATE_TEST_SUITE_P(Edits, FieldEditing, ::testing::ValuesIn(kEditCases),
                         [](const auto& row) { return std::string(row.param.name); });

// One key on a prepared field. Whether the key is accepted and whether the display changes are
// separate answers, and the table has rows for all four combinations.
struct KeyResultCase {
    const char* name;
    FieldSetup setup;
    std::string written;
    std::size_t selectionStart;
    std::size_t selectionLength;  // 0: the caret at selectionStart
    char32_t key;
    bool accepted;
    bool changed;
};

void PrintTo(const KeyResultCase& c, std::ostream* os) {
    *os << c.name;
}

// Typing a over A in PI is accepted without a change, as it is upper-cased to the same letter. A
// refused '-' over a filled selection is the reverse: the selection is emptied although the key is
// not taken. If the selection was already unfilled, nothing changes either. A control character
// does not even empty the selection.
const KeyResultCase kKeyResults[] = {
    {"NewCharacter", kPIField, "ABCD", 0, 0, U'x', true, true},
    {"SameCharacterAgain", kPIField, "ABCD", 0, 0, U'a', true, false},
    {"Refused", kPIField, "ABCD", 0, 0, U'-', false, false},
    {"RefusedOverSelection", kPIField, "ABCD", 1, 2, U'-', false, true},
    {"RefusedOverEmptySelection", kPIField, "", 0, 4, U'-', false, false},
    {"FillOverUnfilled", kOutTextField, "", 0, 0, U'_', true, false},
    {"FillOverCharacter", kOutTextField, "A", 0, 0, U'_', true, true},
    {"PointJumpsWithoutChange", kAFField, "", 0, 0, U'.', true, false},
    {"ControlCharacterIsNoKey", kOutTextField, "ABC", 0, 3, U'\n', false, false},
    {"PastTheEnd", kSymbNumField, "6", 1, 0, U'7', false, false},
};

class FieldKeys : public ::testing::TestWithParam<KeyResultCase> {};

TEST_P(FieldKeys, ReportAcceptanceAndChange) {
    const KeyResultCase& c = GetParam();
    MaskedField f(c.setup);
    write(f, c.written);
    if (c.selectionLength > 0) {
        f.select(c.selectionStart, c.selectionLength);
    } else {
        f.setCaret(c.selectionStart);
    }
    const std::string before = shown(f);
    const TypeResult result = f.typeChar(c.key);
    EXPECT_EQ(result.accepted, c.accepted);
    EXPECT_EQ(result.changed, c.changed);
    EXPECT_EQ(shown(f) != before, c.changed);
    // The write before the key leaves the flag clear, so after this single key it must equal the
    // key's own report.
    EXPECT_EQ(f.modified(), c.changed);
}

INSTANTIATE_TEST_SUITE_P(Keys, FieldKeys, ::testing::ValuesIn(kKeyResults),
                         [](const auto& row) { return std::string(row.param.name); });

// A backspace character passed to typeChar must not act as a refused key, which would empty the
// selection as '-' does. Emptying is the job of backspace().
TEST(FieldKeys, ControlCharacterLeavesTheSelection) {
    MaskedField f(kOutTextField);
    write(f, "ABC");
    f.select(0, 3);
    f.typeChar(U'\b');
    EXPECT_EQ(f.selectionStart(), 0u);
    EXPECT_EQ(f.selectionLength(), 3u);
    EXPECT_EQ(toUtf8(f.selectedText()), "ABC");
}

TEST(FieldEditingResults, ReportWhetherTheDisplayChanged) {
    MaskedField f(kOutTextField);
    write(f, "AB");
    // Caret 5 lies beyond the two characters, so the calls below work on places that are already
    // unfilled.
    f.setCaret(5);
    EXPECT_FALSE(f.backspace()) << "emptying an unfilled position";
    EXPECT_FALSE(f.del());
    f.select(2, 3);
    const CutResult emptyCut = f.cut();
    // Fill characters are part of the cut text, so a cut can return text and still report no
    // change.
    EXPECT_EQ(toUtf8(emptyCut.text), "___");
    EXPECT_FALSE(emptyCut.changed);
    f.setCaret(0);
    // The same letters are put back over themselves, which must neither report a change nor set
    // the modified flag.
    EXPECT_FALSE(f.paste(U"AB"));
    EXPECT_FALSE(f.modified());
    // The previous paste left the caret at 2, so the X lands after AB.
    EXPECT_TRUE(f.paste(U"X"));
    EXPECT_TRUE(f.modified());
}

// ---------------------------------------------------------------------------------------------
// Entering, Esc and the check of required positions on leaving.

class PIField : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture object for each test, so no text, selection or modified flag
    // carries over from one to the next.
    MaskedField pi_{kPIField};
};

// Keyboard entry selects C201, so the first key empties all four places and the second leaves "12
// ". The result is the zero-based index of the first missing place, 2 for the third one.
TEST_F(PIField, LeavingAfterTypingTwoCharactersFailsAtTheThirdPlace) {
    write(pi_, "C201");
    pi_.enter(EntryBy::kKeyboard);
    pi_.typeChar(U'1');
    pi_.typeChar(U'2');
    ASSERT_EQ(shown(pi_), "12  ");
    EXPECT_EQ(pi_.checkRequired(), 2u);
    EXPECT_EQ(pi_.caret(), 2u);
    EXPECT_EQ(pi_.selectionLength(), 0u);
    // Still refused on a second try: nothing was fixed.
    EXPECT_EQ(pi_.checkRequired(), 2u);
}

// Esc brings back the value and clears the modified flag. The required check looks only at
// modified fields, so the field can be left again.
TEST_F(PIField, EscRestoresThePreviousValueAndThenTheFieldCanBeLeft) {
    write(pi_, "C201");
    pi_.enter(EntryBy::kKeyboard);
    pi_.typeChar(U'1');
    pi_.typeChar(U'2');
    EXPECT_TRUE(pi_.escape());
    EXPECT_EQ(shown(pi_), "C201");
    EXPECT_FALSE(pi_.modified());
    EXPECT_EQ(pi_.checkRequired(), std::nullopt);
    EXPECT_FALSE(pi_.escape()) << "a second Esc has nothing to restore";
}

TEST_F(PIField, TabAndOneLetterCannotBeLeft) {
    pi_.enter(EntryBy::kKeyboard);
    pi_.typeChar(U'a');
    EXPECT_EQ(pi_.checkRequired(), 1u);
}

// The written 12 leaves two required places unfilled, yet the check passes until the user edits,
// so a short value from the program doesn't trap the user.
TEST_F(PIField, WrittenShortValueCanBeLeftUntilTheUserEditsIt) {
    write(pi_, "12");
    pi_.enter(EntryBy::kKeyboard);
    EXPECT_EQ(pi_.checkRequired(), std::nullopt);
    // Moving the caret drops the selection made on entry; without it the 5 would empty the whole
    // field first and the display would not be "15  ".
    pi_.setCaret(1);
    pi_.typeChar(U'5');
    EXPECT_EQ(shown(pi_), "15  ");
    EXPECT_EQ(pi_.checkRequired(), 2u);
}

// Backspace from the end empties place 3 and the failed check leaves the caret there, which is why
// the d can be typed at once. Being complete again lets the user leave but doesn't clear the
// modified flag.
TEST_F(PIField, RequiredCheckAppliesToAnyEditingOperation) {
    write(pi_, "ABCD");
    pi_.setCaret(4);
    pi_.backspace();
    EXPECT_EQ(pi_.checkRequired(), 3u);
    pi_.typeChar(U'd');
    EXPECT_EQ(pi_.checkRequired(), std::nullopt) << "modified but complete";
    EXPECT_TRUE(pi_.modified());
}

// The second 12 shows what the user typed already, so the write is no change and the flag stays
// set, along with the failure at place 2. Writing 34 changes the display and clears the flag, and
// the check passes despite two unfilled places.
TEST_F(PIField, WritingClearsModifiedUnlessTheDisplayStaysTheSame) {
    pi_.enter(EntryBy::kKeyboard);
    pi_.typeChar(U'1');
    pi_.typeChar(U'2');
    EXPECT_FALSE(write(pi_, "12")) << "same display: changes nothing";
    EXPECT_EQ(pi_.checkRequired(), 2u);
    EXPECT_TRUE(write(pi_, "34"));
    EXPECT_FALSE(pi_.modified());
    EXPECT_EQ(pi_.checkRequired(), std::nullopt);
}

// Each entry takes the current display as the new point to return to. The second entry therefore
// replaces AAAA with BBBB, though nothing was written in between.
TEST_F(PIField, EscRestoresTheValueAtEntryNotAtTheLastWrite) {
    write(pi_, "AAAA");
    pi_.enter(EntryBy::kKeyboard);
    for (char32_t c : std::u32string_view(U"BBBB"))
        pi_.typeChar(c);
    pi_.enter(EntryBy::kOther);  // left and came back
    pi_.selectAll();
    pi_.typeChar(U'c');
    EXPECT_TRUE(pi_.escape());
    EXPECT_EQ(shown(pi_), "BBBB");
}

// A write that changes the display moves the restore point as well: Esc must give the program's
// C201 and not the empty field found on entry.
TEST_F(PIField, EscRestoresTheLastWriteWhenItCameAfterEntry) {
    pi_.enter(EntryBy::kKeyboard);
    write(pi_, "C201");
    pi_.setCaret(0);
    pi_.del();
    EXPECT_TRUE(pi_.escape());
    EXPECT_EQ(shown(pi_), "C201");
}

// With no edit to undo, Esc must also keep its hands off the selection, so the next key still
// replaces the whole value.
TEST_F(PIField, EscWithoutUserChangesDoesNothing) {
    write(pi_, "12");
    pi_.enter(EntryBy::kKeyboard);
    EXPECT_FALSE(pi_.escape());
    EXPECT_EQ(shown(pi_), "12  ");
    EXPECT_EQ(pi_.selectionLength(), 4u) << "Esc left the entry selection alone";
}

// Esc reports a difference in display, not the presence of edits. Here x and then a bring ABCD
// back, so the result is false, but the modified flag is still cleared.
TEST_F(PIField, EscAfterChangingAndChangingBackReportsNoChange) {
    write(pi_, "ABCD");
    pi_.enter(EntryBy::kOther);
    pi_.setCaret(0);
    pi_.typeChar(U'x');
    pi_.setCaret(0);
    pi_.typeChar(U'a');
    EXPECT_TRUE(pi_.modified());
    EXPECT_FALSE(pi_.escape());
    EXPECT_FALSE(pi_.modified());
}

// Selecting on entry needs both keyboard entry and a field set up for it. Entry by other means
// leaves the caret alone, so a place chosen with the mouse is kept.
TEST(FieldEntry, KeyboardEntrySelectsAllExceptInFrequencyFields) {
    MaskedField ps(kPSField);
    ps.setCaret(3);
    ps.enter(EntryBy::kKeyboard);
    EXPECT_EQ(ps.selectionStart(), 0u);
    EXPECT_EQ(ps.selectionLength(), 8u);

    MaskedField clicked(kPSField);
    clicked.setCaret(3);
    clicked.enter(EntryBy::kOther);
    EXPECT_EQ(clicked.selectionLength(), 0u);
    EXPECT_EQ(clicked.caret(), 3u);

    MaskedField af(kAFField);
    af.setCaret(2);
    af.enter(EntryBy::kKeyboard);
    EXPECT_EQ(af.selectionLength(), 0u);
    EXPECT_EQ(af.caret(), 2u);
}

// A mask given as bare text, a starting value and one edit, since the check does nothing before
// the user has edited.
struct RequiredCase {
    const char* name;
    std::string_view mask;
    std::string written;
    std::size_t editAt;  // the user types `typed` here, or deletes when `typed` is empty
    std::string typed;
    // An empty optional means the field may be left.
    std::optional<std::size_t> missing;
};

void PrintTo(const RequiredCase& c, std::ostream* os) {
    *os << c.name;
}

// In the mask 0\-00 typing 1 at place 3 leaves places 0 and 2 missing, and the first one, 0, is
// reported; the literal at 1 doesn't count. With 00 and the value "1 ", typing 2 at place 0 leaves
// a space at place 1, which counts as missing although it is not the fill. Masks built from
// optional places alone have nothing to report.
const RequiredCase kRequiredCases[] = {
    {"TimeSwitchSecondPlaceMissing", kTimeSwitchMask, "", 0, "7", 1},
    {"TimeSwitchFirstPlaceIsOptional", kTimeSwitchMask, "", 1, "7", std::nullopt},
    {"SymbNumDeleted", kSymbNumMask, "6", 0, "", 0},
    {"PIThirdDeleted", kPIMask, "C201", 2, "", 2},
    {"PSHasNoRequiredPlaces", kPSMask, "ABCDEFGH", 0, "", std::nullopt},
    {"AFHasNoRequiredPlaces", kAFMask, "1015", 0, "", std::nullopt},
    {"FragmentHasNoRequiredPlaces", kOutTextMask, "ABC", 0, "", std::nullopt},
    // A space in a required place counts as missing (a free-length write can put one there).
    {"SpaceInARequiredPlace", "00;0;_", "1 ", 0, "2", 1},
    {"RequiredAnyAcceptsNoSpace", "CC;1;_", "", 0, "x ", 1},
    {"FirstOfSeveralMissing", "0\\-00;0;_", "", 3, "1", 0},
};

class RequiredCheck : public ::testing::TestWithParam<RequiredCase> {};

TEST_P(RequiredCheck, FindsTheFirstMissingPlaceOfAnEditedField) {
    const RequiredCase& c = GetParam();
    MaskedField f{EditMask(c.mask)};
    write(f, c.written);
    EXPECT_EQ(f.checkRequired(), std::nullopt) << "not edited yet";
    f.setCaret(c.editAt);
    if (c.typed.empty()) {
        f.del();
    } else {
        for (char32_t ch : fromUtf8(c.typed))
            f.typeChar(ch);
    }
    // Without a real change the check below would pass for any mask, so a row whose edit does
    // nothing must fail here.
    ASSERT_TRUE(f.modified());
    EXPECT_EQ(f.checkRequired(), c.missing);
    if (c.missing) {
        // A failed check moves the caret to the place it reports, so the user can type there
        // directly. In the last row it goes from the end back to 0.
        EXPECT_EQ(f.caret(), *c.missing);
    }
}

INSTANTIATE_TEST_SUITE_P(Fields, RequiredCheck, ::testing::ValuesIn(kRequiredCases),
                         [](const auto& row) { return std::string(row.param.name); });

// Masks without input places, with only literals or with a digit as fill meet values that are too
// long or aren't valid Unicode. The test passes if no call crashes and the caret stays within the
// field.
TEST(FieldSafety, OddMasksAndValuesStaySafe) {
    const std::string_view masks[] = {"", ";;", "\\", "!", "!\\.\\.;0;_", "!99\\.;0; ", "0;0;0"};
    const std::u32string values[] = {U"", U"1", U"123456789012", U"\xD800", U"\x110000"};
    for (std::string_view m : masks) {
        // The braces matter: with round ones this line would declare a function named f.
        MaskedField f{EditMask(m)};
        // The field is kept between values, so each round starts from whatever the previous one
        // left behind.
        for (const std::u32string& v : values) {
            f.write(v);
            (void)f.read();
            f.selectAll();
            f.typeChar(U'1');
            f.paste(v);
            // The position and the selection below lie far past the end on purpose; the field has
            // to cut them down itself.
            f.setCaret(100);
            f.backspace();
            f.del();
            f.select(1, 100);
            (void)f.cut();
            f.escape();
            (void)f.checkRequired();
            EXPECT_LE(f.caret(), f.length()) << m;
        }
    }
}

}  // namespace
}  // namespace kem::fields
