/*
 * Makes one edit at a time on a masked field, as an EditSource chooses, and looks for a broken
 * rule afterwards. editAndCheck() copies the cells and the display, performs the edit, and hands
 * both states to checkStep(), whose message ends up in the returned step. The expect functions
 * work out from the written text alone what reading must return, so they don't depend on the
 * field's own cells. An empty message means that the step passed.
 */
#include "masked_field_oracle.h"

#include <algorithm>
#include <cstdio>
#include <ostream>
#include <vector>

#include "characters.h"

namespace kem::test {
namespace {

using namespace kem::fields;

constexpr std::size_t kMaxPaste = 10;
constexpr std::size_t kMaxWrite = 12;

// Cuts or pads to exactly the given number of positions and reads the fill character as a space:
// with 4 positions and '_' as fill, "a_" gives "a" and three spaces, and "abcde" gives "abcd".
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
    // "a_b__" gives "a b", and a text of nothing but '_' gives an empty one. The trailing ones
    // must go first, or they would turn into spaces and stay.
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
    // "12345" gives "123", nothing from the middle, then ".5": "123.5", without the 4. "123456"
    // gives "1235.6". The size test also keeps v.size() - 5 from wrapping below zero.
    if (v.size() > 4) {
        out = std::u32string(v.substr(0, 3)) + std::u32string(v.substr(4, v.size() - 5)) + U'.' +
              v.back();
    }
    // When there are only spaces, the search returns npos and the erase empties the text.
    out.erase(0, out.find_first_not_of(U' '));
    return out;
}

// Escape isn't counted here: it must leave modified() off, whereas these edits must turn it on
// when they change something.
bool isUserEdit(EditOp op) {
    return op == EditOp::kType || op == EditOp::kBackspace || op == EditOp::kDelete ||
           op == EditOp::kCut || op == EditOp::kPaste;
}

// Holds a cell what its position's rules allow the user to put there?
bool cellObeysItsRule(const MaskedField& f, std::size_t i) {
    const Cell& cell = f.cells()[i];
    const MaskPosition& rule = f.ruleAt(i);
    if (rule.kind == PositionKind::kLiteral)
        return cell.filled && cell.ch == rule.literal;
    // An unfilled position breaks no rule here, even a required one; checkRequired() is what looks
    // for those.
    if (!cell.filled)
        return true;
    // The character must already have the case its position asks for, so a lower-case letter fails
    // where applyCase() would turn it into a capital.
    return accepts(rule.kind, cell.ch) && applyCase(rule.letterCase, cell.ch) == cell.ch;
}

// Characters the program may write when its values are valid: those every input position takes
// as they stand, and the blanks.
bool writableEverywhere(const EditMask& mask, char32_t c) {
    // Blanks are let through before the positions are asked, since a position's kind may refuse
    // them.
    if (c == mask.fill() || (mask.keepLength() && c == U' '))
        return true;
    for (const MaskPosition& p : mask.positions()) {
        if (p.kind != PositionKind::kLiteral &&
            (!accepts(p.kind, c) || applyCase(p.letterCase, c) != c))
            return false;
    }
    return true;
}

// The field's state just before the edit, copied because the edit changes the field in place.
struct Before {
    std::vector<Cell> cells;
    std::u32string display;
};

// The rules that hold after every step; returns the first one broken.
std::string checkStep(const MaskedField& f, EditOp op, const Before& before, bool reportedChange,
                      const std::u32string& written, Expectation expected, bool writesAreValid) {
    const std::u32string display = f.displayText();
    if (display.size() != f.length())
        return "display and length disagree";
    if (f.caret() > f.length())
        return "caret past the end";
    if (f.selectionStart() + f.selectionLength() > f.length())
        return "selection past the end";
    // Only a write may change the length. For the user's edits this also guarantees that
    // before.cells[i] exists in the loop below.
    if (op != EditOp::kWrite && f.length() != before.cells.size())
        return "the length changed";
    // Caret moves, selections, entering and the required check report no change, so for them this
    // demands an untouched display.
    if ((display != before.display) != reportedChange)
        return "change reported wrongly";

    for (std::size_t i = 0; i < f.length(); ++i) {
        const Cell& cell = f.cells()[i];
        if (f.ruleAt(i).kind != PositionKind::kLiteral && cell.filled &&
            cell.ch == f.mask().fill()) {
            return "a filled position holds the fill character at " + std::to_string(i);
        }
        // The user's edits put nothing into a position that refuses it; the program's writes
        // may, unless the values written were valid ones.
        const bool edited = isUserEdit(op) && !(cell == before.cells[i]);
        // With valid writes every cell is checked after every step. Otherwise only cells that this
        // user edit altered are, so a character left by an earlier write isn't blamed on the edit.
        if ((edited || writesAreValid) && !cellObeysItsRule(f, i))
            return "position " + std::to_string(i) + " holds " + describe(display.substr(i, 1));
    }
    if (isUserEdit(op) && reportedChange && !f.modified())
        return "an edit left modified() off";
    // Escape must leave modified() off even if it changed nothing; a write must do so only when it
    // reported a change.
    if ((op == EditOp::kEscape || (op == EditOp::kWrite && reportedChange)) && f.modified())
        return "modified() still on";

    const std::u32string value = f.read();
    if (f.mask().keepLength() && value.size() != f.mask().inputCount())
        return "keep-length value of the wrong length";
    // Compared with what was really written, after editAndCheck() has filtered it, and only if the
    // field has an expectation.
    if (op == EditOp::kWrite && expected != nullptr && value != expected(written)) {
        return "wrote " + describe(written) + ", read " + describe(value) + ", expected " +
               describe(expected(written));
    }
    // Written back into a copy, so that the check doesn't disturb the caret, the selection or the
    // content the next step starts from.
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
    if (f.length() == f.mask().size() && copy.read() != value)
        return "value read changed when written back: " + describe(copy.read());
    return {};
}

}  // namespace

const std::array<WindowField, 6> kWindowFields = {{
    {"PI", kPIField, expectPI},
    {"PS", kPSField, expectPS},
    {"AF", kAFField, expectAF},
    {"TimeSwitch", kTimeSwitchField, expectTimeSwitch},
    {"SymbNum", kSymbNumField, expectSymbNum},
    {"OutText", kOutTextField, expectOutText},
}};

void PrintTo(const WindowField& field, std::ostream* os) {
    *os << field.name;
}

// Characters that print appear as UTF-8, others as their hexadecimal code: a line feed that
// doesn't print becomes \x{A}. The longest escape has 8 digits and takes 13 bytes with its
// terminator, within the 16 of the buffer.
std::string describe(std::u32string_view text) {
    std::string out = "\"";
    for (const char32_t c : text) {
        if (isPrintable(c)) {
            out += toUtf8(std::u32string(1, c));
        } else {
            char escape[16];
            std::snprintf(escape, sizeof escape, "\\x{%X}", static_cast<unsigned>(c));
            out += escape;
        }
    }
    return out + "\"";
}

// A cut that returns the wrong text or a check that points to the wrong position ends the step at
// once with its own message; otherwise checkStep() decides.
EditStep editAndCheck(MaskedField& f, EditSource& source, Expectation expected,
                      bool writesAreValid) {
    EditStep step;
    // kCount is the exclusive bound, so it is never drawn as long as below() keeps its promise. An
    // operation added before it joins the draw and needs a case below.
    step.op = static_cast<EditOp>(source.below(static_cast<std::size_t>(EditOp::kCount)));
    const Before before{f.cells(), f.displayText()};
    // Lets positions and lengths run past the end: for a field of 5 cells the draw is 0 to 7, and
    // checkStep() then requires the caret and selection to lie within the field.
    const std::size_t span = f.length() + 3;
    bool changed = false;
    std::u32string written;
    switch (step.op) {
        case EditOp::kType: {
            const char32_t c = source.character();
            step.action = "type(" + describe(std::u32string(1, c)) + ")";
            changed = f.typeChar(c).changed;
            break;
        }
        case EditOp::kCaret: {
            const std::size_t at = source.below(span);
            step.action = "caret(" + std::to_string(at) + ")";
            f.setCaret(at);
            break;
        }
        case EditOp::kSelect: {
            const std::size_t start = source.below(span);
            const std::size_t length = source.below(span);
            step.action = "select(" + std::to_string(start) + "," + std::to_string(length) + ")";
            f.select(start, length);
            break;
        }
        case EditOp::kSelectAll:
            step.action = "selectAll";
            f.selectAll();
            break;
        case EditOp::kBackspace:
            step.action = "backspace";
            changed = f.backspace();
            break;
        case EditOp::kDelete:
            step.action = "del";
            changed = f.del();
            break;
        case EditOp::kCut: {
            step.action = "cut";
            // Read before the cut, which changes the text it is compared with.
            const std::u32string selected = f.selectedText();
            const CutResult cut = f.cut();
            if (cut.text != selected) {
                step.broken =
                    "cut gave " + describe(cut.text) + ", selection was " + describe(selected);
                return step;
            }
            changed = cut.changed;
            break;
        }
        case EditOp::kPaste: {
            const std::u32string text = source.text(kMaxPaste);
            step.action = "paste(" + describe(text) + ")";
            changed = f.paste(text);
            break;
        }
        case EditOp::kWrite:
            written = source.text(kMaxWrite);
            // Filtered in place, so the action text, the write and the expected reading all use
            // the same characters.
            if (writesAreValid)
                std::erase_if(written,
                              [&](char32_t c) { return !writableEverywhere(f.mask(), c); });
            step.action = "write(" + describe(written) + ")";
            changed = f.write(written);
            break;
        case EditOp::kEscape:
            step.action = "escape";
            changed = f.escape();
            break;
        case EditOp::kEnter: {
            const bool keyboard = source.below(2) == 0;
            step.action = keyboard ? "enterByKeyboard" : "enter";
            f.enter(keyboard ? EntryBy::kKeyboard : EntryBy::kOther);
            break;
        }
        case EditOp::kCheck: {
            step.action = "check";
            const auto missing = f.checkRequired();
            // The caret must stand on the reported position, which must exist and be a required
            // one. The range test comes before ruleAt(), so a position past the end is reported
            // and not looked up.
            if (missing && (f.caret() != *missing || *missing >= f.length() ||
                            !isRequired(f.ruleAt(*missing).kind))) {
                step.broken = "check pointed at position " + std::to_string(*missing);
                return step;
            }
            break;
        }
        case EditOp::kCount:
            break;
    }
    step.broken = checkStep(f, step.op, before, changed, written, expected, writesAreValid);
    return step;
}

}  // namespace kem::test
