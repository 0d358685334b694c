// Random edit sequences on each of the window's masks, with fixed seeds. After every step the
// field must still obey the rules that hold whatever the user does.
#include "characters.h"
#include "masked_field.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace kem::fields {
namespace {

// splitmix64: the same sequence on every platform, unlike the standard distributions.
class Random {
public:
    explicit Random(std::uint64_t seed) : state_(seed) {}
    std::uint64_t next() {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
    std::size_t below(std::size_t n) { return n == 0 ? 0 : static_cast<std::size_t>(next() % n); }

private:
    std::uint64_t state_;
};

// Characters the user and the program throw at the fields: digits, Latin and Cyrillic letters
// of both cases, both fill characters, the frequency point, signs, and characters no position
// takes (a tab, a lone surrogate, a code point beyond Unicode).
const std::u32string kAlphabet =
    U"0123456789012345abcXYZжёЯЖ ___...+-#@"
    U"\t"
    U"\xD800"
    U"\x110000";

std::u32string randomText(Random& rng, const std::u32string& alphabet, std::size_t maxLength) {
    std::u32string text(rng.below(maxLength + 1), U' ');
    for (char32_t& c : text)
        c = alphabet[rng.below(alphabet.size())];
    return text;
}

// What reading gives after the program wrote `v`, worked out per field from the reading and
// writing rules directly rather than from the field's cells.
using Expectation = std::u32string (*)(std::u32string_view v);

std::u32string keepLength(std::u32string_view v, std::size_t positions, char32_t fill) {
    std::u32string out(v.substr(0, positions));
    for (char32_t& c : out) {
        if (c == fill)
            c = U' ';
    }
    out.resize(positions, U' ');
    return out;
}

std::u32string expectPI(std::u32string_view v) {
    return keepLength(v, 4, U' ');
}
std::u32string expectPS(std::u32string_view v) {
    return keepLength(v, 8, U' ');
}
std::u32string expectTimeSwitch(std::u32string_view v) {
    return keepLength(v, 2, U'_');
}
std::u32string expectSymbNum(std::u32string_view v) {
    return keepLength(v, 1, U'_');
}

// Free length: the whole value, trailing '_' dropped and the inner ones read as spaces.
std::u32string expectOutText(std::u32string_view v) {
    std::u32string out(v);
    while (!out.empty() && out.back() == U'_')
        out.pop_back();
    for (char32_t& c : out) {
        if (c == U'_')
            c = U' ';
    }
    return out;
}

// Right-aligned "999.9": up to four characters come back as written; a longer value loses its
// fourth character to the point's position and keeps the point before its last one. Leading
// spaces are unfilled positions, dropped in a right-aligned field.
std::u32string expectAF(std::u32string_view v) {
    std::u32string out(v);
    if (v.size() > 4) {
        out = std::u32string(v.substr(0, 3)) + std::u32string(v.substr(4, v.size() - 5)) + U'.' +
              v.back();
    }
    out.erase(0, out.find_first_not_of(U' '));
    return out;
}

struct FieldUnderTest {
    const char* name;
    FieldSetup setup;
    Expectation expected;
};

const FieldUnderTest kFields[] = {
    {"PI", kPIField, expectPI},
    {"PS", kPSField, expectPS},
    {"AF", kAFField, expectAF},
    {"TimeSwitch", kTimeSwitchField, expectTimeSwitch},
    {"SymbNum", kSymbNumField, expectSymbNum},
    {"OutText", kOutTextField, expectOutText},
};

enum class Op : std::uint8_t {
    kType,
    kCaret,
    kSelect,
    kSelectAll,
    kBackspace,
    kDelete,
    kCut,
    kPaste,
    kWrite,
    kEscape,
    kEnter,
    kCheck,
    kCount
};

bool isUserEdit(Op op) {
    return op == Op::kType || op == Op::kBackspace || op == Op::kDelete || op == Op::kCut ||
           op == Op::kPaste;
}

std::string describe(std::u32string_view text) {
    std::string out = "\"";
    for (char32_t c : text) {
        out += isPrintable(c) ? toUtf8(std::u32string(1, c)) : "\\x" + std::to_string(c);
    }
    return out + "\"";
}

// Holds a cell what its position's rules allow the user to put there?
bool cellObeysItsRule(const MaskedField& f, std::size_t i) {
    const Cell& cell = f.cells()[i];
    const MaskPosition& rule = f.ruleAt(i);
    if (rule.kind == PositionKind::kLiteral)
        return cell.filled && cell.ch == rule.literal;
    if (!cell.filled)
        return true;
    return accepts(rule.kind, cell.ch) && applyCase(rule.letterCase, cell.ch) == cell.ch;
}

// The checks that hold after every step. Returns a description of the first one broken.
std::string checkStep(const FieldUnderTest& t, const MaskedField& f, Op op,
                      const std::vector<Cell>& before, const std::u32string& displayBefore,
                      bool reportedChange, const std::u32string& written, bool writesAreValid) {
    const std::u32string display = f.displayText();
    if (display.size() != f.length())
        return "display and length disagree";
    if (f.caret() > f.length())
        return "caret past the end";
    if (f.selectionStart() + f.selectionLength() > f.length())
        return "selection past the end";
    if (op != Op::kWrite && f.length() != before.size())
        return "the length changed";
    if ((display != displayBefore) != reportedChange)
        return "change reported wrongly";

    for (std::size_t i = 0; i < f.length(); ++i) {
        const Cell& cell = f.cells()[i];
        if (f.ruleAt(i).kind != PositionKind::kLiteral && cell.filled &&
            cell.ch == f.mask().fill()) {
            return "a filled position holds the fill character at " + std::to_string(i);
        }
        // The user's edits put nothing into a position that it refuses; writes may, unless
        // the values written were valid ones.
        const bool edited = isUserEdit(op) && !(cell == before[i]);
        if ((edited || writesAreValid) && !cellObeysItsRule(f, i)) {
            return "position " + std::to_string(i) + " holds " + describe(display.substr(i, 1));
        }
    }
    if (isUserEdit(op) && reportedChange && !f.modified())
        return "an edit left modified() off";
    if ((op == Op::kEscape || (op == Op::kWrite && reportedChange)) && f.modified()) {
        return "modified() still on";
    }

    const std::u32string value = f.read();
    if (f.mask().keepLength() && value.size() != f.mask().inputCount()) {
        return "keep-length value of the wrong length";
    }
    if (op == Op::kWrite && t.expected != nullptr && value != t.expected(written)) {
        return "wrote " + describe(written) + ", read " + describe(value) + ", expected " +
               describe(t.expected(written));
    }
    MaskedField copy = f;
    const bool rewriteChanged = copy.write(value);
    // A keep-length value writes back unchanged. Only a space typed into a field whose fill
    // character is another one comes back as an unfilled position, which reads the same.
    bool holdsSpace = false;
    for (std::size_t i = 0; i < f.length(); ++i) {
        const Cell& cell = f.cells()[i];
        if (cell.filled && cell.ch == U' ' && f.ruleAt(i).kind != PositionKind::kLiteral)
            holdsSpace = true;
    }
    if (f.mask().keepLength() && rewriteChanged && !holdsSpace)
        return "writing the value read changed the field";
    // Reading is stable under writing back, except for a right-aligned value longer than the
    // pattern, which loses a character to the literal's position each time round.
    if (f.length() == f.mask().size() && copy.read() != value) {
        return "value read changed when written back: " + describe(copy.read());
    }
    return {};
}

void runSequences(const FieldUnderTest& t, Random& rng, bool writesAreValid, int sequences,
                  int stepsPerSequence) {
    const EditMask mask(t.setup.mask);
    std::u32string writable;
    for (char32_t c : kAlphabet) {
        bool everywhere = true;
        for (const MaskPosition& p : mask.positions()) {
            if (p.kind == PositionKind::kLiteral)
                continue;
            if (!accepts(p.kind, c) || applyCase(p.letterCase, c) != c)
                everywhere = false;
        }
        const bool blank = c == mask.fill() || (mask.keepLength() && c == U' ');
        if (!writesAreValid || everywhere || blank)
            writable.push_back(c);
    }

    for (int sequence = 0; sequence < sequences; ++sequence) {
        MaskedField f(t.setup);
        std::string log;
        for (int step = 0; step < stepsPerSequence; ++step) {
            const auto op = static_cast<Op>(rng.below(static_cast<std::size_t>(Op::kCount)));
            const std::vector<Cell> before = f.cells();
            const std::u32string displayBefore = f.displayText();
            const std::size_t span = f.length() + 3;
            bool changed = false;
            std::u32string written;
            switch (op) {
                case Op::kType: {
                    const char32_t c = kAlphabet[rng.below(kAlphabet.size())];
                    log += " type(" + describe(std::u32string(1, c)) + ")";
                    changed = f.typeChar(c).changed;
                    break;
                }
                case Op::kCaret: {
                    const std::size_t at = rng.below(span);
                    log += " caret(" + std::to_string(at) + ")";
                    f.setCaret(at);
                    break;
                }
                case Op::kSelect: {
                    const std::size_t start = rng.below(span);
                    const std::size_t length = rng.below(span);
                    log += " select(" + std::to_string(start) + "," + std::to_string(length) + ")";
                    f.select(start, length);
                    break;
                }
                case Op::kSelectAll:
                    log += " selectAll";
                    f.selectAll();
                    break;
                case Op::kBackspace:
                    log += " backspace";
                    changed = f.backspace();
                    break;
                case Op::kDelete:
                    log += " del";
                    changed = f.del();
                    break;
                case Op::kCut: {
                    log += " cut";
                    const std::u32string expectedText = f.selectedText();
                    const CutResult cut = f.cut();
                    if (cut.text != expectedText)
                        FAIL() << "cut gave another text:" << log;
                    changed = cut.changed;
                    break;
                }
                case Op::kPaste: {
                    const std::u32string text = randomText(rng, kAlphabet, 10);
                    log += " paste(" + describe(text) + ")";
                    changed = f.paste(text);
                    break;
                }
                case Op::kWrite:
                    written = randomText(rng, writable, 12);
                    log += " write(" + describe(written) + ")";
                    changed = f.write(written);
                    break;
                case Op::kEscape:
                    log += " escape";
                    changed = f.escape();
                    break;
                case Op::kEnter: {
                    const bool keyboard = rng.below(2) == 0;
                    log += keyboard ? " enterByKeyboard" : " enter";
                    f.enter(keyboard ? EntryBy::kKeyboard : EntryBy::kOther);
                    break;
                }
                case Op::kCheck: {
                    log += " check";
                    const auto missing = f.checkRequired();
                    if (missing && (f.caret() != *missing || !isRequired(f.ruleAt(*missing).kind)))
                        FAIL() << "check pointed at a wrong position:" << log;
                    break;
                }
                case Op::kCount:
                    break;
            }
            const std::string error =
                checkStep(t, f, op, before, displayBefore, changed, written, writesAreValid);
            ASSERT_EQ(error, "") << t.name << " sequence " << sequence << ":" << log << " -> "
                                 << describe(f.displayText());
        }
    }
}

class FieldProperties : public ::testing::TestWithParam<FieldUnderTest> {};

constexpr int kSequences = 1500;
constexpr int kStepsPerSequence = 40;

TEST_P(FieldProperties, HoldAfterEveryStepWithAnyWrittenValue) {
    Random rng(20240611);
    runSequences(GetParam(), rng, false, kSequences, kStepsPerSequence);
}

TEST_P(FieldProperties, NoPositionEverHoldsWhatItRefusesWhenWrittenValuesAreValid) {
    Random rng(977);
    runSequences(GetParam(), rng, true, kSequences, kStepsPerSequence);
}

INSTANTIATE_TEST_SUITE_P(WindowFields, FieldProperties, ::testing::ValuesIn(kFields),
                         [](const auto& row) { return std::string(row.param.name); });

// Masks the window doesn't have, made of every pattern character, escapes, directives and
// separators in any order: the same rules hold, whatever the text.
TEST(AnyMask, PropertiesHoldForRandomMaskTexts) {
    const std::u32string maskAlphabet = U"09#LlAaCc\\\\<>!;;;.-x _Ж01";
    Random rng(4242);
    for (int i = 0; i < 400; ++i) {
        const std::string text = toUtf8(randomText(rng, maskAlphabet, 14));
        const auto entry =
            rng.below(2) == 0 ? EntrySelection::kSelectAll : EntrySelection::kKeepCaret;
        const FieldUnderTest t{text.c_str(), FieldSetup{text, entry}, nullptr};
        SCOPED_TRACE("mask " + text);
        runSequences(t, rng, i % 2 == 0, 20, 40);
        if (HasFatalFailure())
            return;
    }
}

}  // namespace
}  // namespace kem::fields
