#include "completion.h"

#include <ostream>
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "programme_type.h"

namespace kem::panels {

void PrintTo(const ComboEdit& edit, std::ostream* os) {
    *os << "{text " << testing::PrintToString(edit.text) << ", anchor " << edit.anchor << ", caret "
        << edit.caret << ", item " << edit.selectedIndex << "}";
}

}  // namespace kem::panels

namespace {

using kem::panels::backspaceInCombo;
using kem::panels::ComboEdit;
using kem::panels::typeIntoCombo;

struct Backspace {};
using Key = std::variant<char32_t, Backspace>;

struct CompletionCase {
    const char* name;
    ComboEdit start;
    std::vector<Key> keys;
    ComboEdit end;
};

void PrintTo(const CompletionCase& c, std::ostream* os) {
    *os << c.name;
}

class ProgrammeTypeCompletionTest : public testing::TestWithParam<CompletionCase> {
protected:
    const std::vector<std::u32string> items_ = kem::panels::programmeTypeItems();
};

TEST_P(ProgrammeTypeCompletionTest, Keys) {
    ComboEdit edit = GetParam().start;
    for (const Key& key : GetParam().keys) {
        if (const char32_t* c = std::get_if<char32_t>(&key)) {
            edit = typeIntoCombo(items_, edit, *c);
        } else {
            edit = backspaceInCombo(edit);
        }
    }
    EXPECT_EQ(edit, GetParam().end);
}

// "None" comes before "News" in the list, so a lone N completes to None.
INSTANTIATE_TEST_SUITE_P(
    Keys, ProgrammeTypeCompletionTest,
    testing::Values(
        CompletionCase{"FirstItemInListOrder", {}, {U'n'}, {U"none", 1, 4, 0}},
        CompletionCase{"TypedCaseKept", {}, {U'N', U'E'}, {U"NEws", 2, 4, 1}},
        CompletionCase{"MixedCase", {}, {U'n', U'E', U'w'}, {U"nEws", 3, 4, 1}},
        CompletionCase{
            "WholeItemTypedSelectsIt", {}, {U'S', U'p', U'o', U'r', U't'}, {U"Sport", 5, 5, 4}},
        CompletionCase{
            "LaterCharacterMovesToAnotherItem", {}, {U'c', U'u', U'l'}, {U"culture", 3, 7, 7}},
        CompletionCase{"SpaceInsideAnItem",
                       {},
                       {U'e', U'a', U's', U'y', U' '},
                       {U"easy Listening Music", 5, 20, 12}},
        CompletionCase{"NoMatchSelectsNothing", {}, {U'x'}, {U"x", 1, 1, -1}},
        CompletionCase{
            "MatchLostLeavesTypedText", {}, {U'n', U'e', U'w', U'z'}, {U"newz", 4, 4, -1}},
        CompletionCase{"TypingOverTheWholeSelection",
                       {U"Rock Music", 0, 10, 11},
                       {U'p'},
                       {U"pop Music", 1, 9, 10}},
        CompletionCase{
            "SelectionMadeBackwards", {U"Rock Music", 10, 0, 11}, {U'P'}, {U"Pop Music", 1, 9, 10}},
        CompletionCase{"InsertedAtTheCaret", {U"Sprt", 2, 2, -1}, {U'o'}, {U"Sport", 5, 5, 4}},
        CompletionCase{
            "InsertedAtTheCaretNoMatch", {U"News", 0, 0, 1}, {U'x'}, {U"xNews", 1, 1, -1}},
        CompletionCase{
            "BackspaceAtEndOfSelectedItem", {U"News", 4, 4, 1}, {Backspace{}}, {U"New", 3, 3, -1}},
        CompletionCase{
            "BackspaceDeletesTheAddedRest", {}, {U'N', U'E', Backspace{}}, {U"NE", 2, 2, -1}},
        CompletionCase{"BackspaceAtStartOnlyClearsTheItem",
                       {U"News", 0, 0, 1},
                       {Backspace{}},
                       {U"News", 0, 0, -1}},
        CompletionCase{"BackspaceThenTypingCompletesAgain",
                       {U"News", 4, 4, 1},
                       {Backspace{}, Backspace{}, U'w'},
                       {U"News", 3, 4, 1}},
        CompletionCase{"BackspaceOnEmpty", {}, {Backspace{}}, {}}),
    [](const auto& param) { return std::string(param.param.name); });

// Port names and other lists can be typed in Cyrillic or accented Latin.
TEST(CompletionCaseTest, CyrillicAndLatinMatchIgnoringCase) {
    const std::vector<std::u32string> items{U"ttyS0", U"Тест", U"Ёлка", U"Ÿ-port", U"Échelle"};
    EXPECT_EQ(typeIntoCombo(items, {}, U'т'), (ComboEdit{U"тест", 1, 4, 1}));
    EXPECT_EQ(typeIntoCombo(items, {}, U'T'), (ComboEdit{U"TtyS0", 1, 5, 0}));
    EXPECT_EQ(typeIntoCombo(items, {}, U'ё'), (ComboEdit{U"ёлка", 1, 4, 2}));
    EXPECT_EQ(typeIntoCombo(items, {}, U'ÿ'), (ComboEdit{U"ÿ-port", 1, 6, 3}));
    EXPECT_EQ(typeIntoCombo(items, {}, U'é'), (ComboEdit{U"échelle", 1, 7, 4}));
    // Latin e and Cyrillic е look alike but differ.
    EXPECT_EQ(typeIntoCombo(items, {U"т", 1, 1, -1}, U'e').selectedIndex, -1);
}

TEST(ProgrammeTypeTest, ListIndexIsTheRdsCode) {
    ASSERT_EQ(kem::panels::kProgrammeTypeNames.size(), 16U);
    EXPECT_EQ(kem::panels::kProgrammeTypeNames[0], "None");
    EXPECT_EQ(kem::panels::kProgrammeTypeNames[1], "News");
    EXPECT_EQ(kem::panels::kProgrammeTypeNames[10], "Pop Music");
    EXPECT_EQ(kem::panels::kProgrammeTypeNames[12], "Easy Listening Music");
    EXPECT_EQ(kem::panels::kProgrammeTypeNames[15], "Other Music");
    const std::vector<std::u32string> items = kem::panels::programmeTypeItems();
    ASSERT_EQ(items.size(), 16U);
    EXPECT_EQ(items[13], U"Light classical");
    // Every name typed in full selects its own entry: none is hidden behind an earlier one.
    for (std::size_t i = 0; i < items.size(); ++i) {
        EXPECT_EQ(kem::panels::findItemByPrefix(items, items[i]), static_cast<int>(i));
    }
}

}  // namespace
