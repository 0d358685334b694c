// Edit sequences on the masked fields, the window's masks and masks made from the input. After
// every step the field must obey the rules that hold whatever the user does: the length stays,
// no position holds what it refuses, and reading and writing agree.
//
// Input:
//   field byte   0-5: PI, PS, AF, TimeSwitch, SymbNum, OutText (byte % 8);
//                6: a mask of pattern characters, then a count and that many alphabet indexes;
//                7: a mask from raw UTF-8, then a count and that many bytes
//   flag byte    bit 0: a made mask keeps the caret on keyboard entry;
//                bit 1: the program writes only characters every input position takes
//   operations   an operation byte (byte % 12, see Op) and its arguments
// A character is one byte: below the alphabet's size an index into it, 0xFF followed by three
// bytes of a code point (beyond Unicode too), anything else the code point of the byte itself.
#include "characters.h"
#include "edit_mask.h"
#include "fuzz_input.h"
#include "masked_field.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace {

using kem::fuzz::FuzzInput;
using namespace kem::fields;

// Digits, Latin and Cyrillic letters of both cases, both fill characters, the frequency point,
// signs, and characters no position takes (a tab, a lone surrogate, a code point beyond Unicode).
constexpr std::u32string_view kAlphabet = U"0123456789abcXYZжёЯЖ _.+-#@\t\xD800\x110000";
constexpr std::uint8_t kCodePointFollows = 0xFF;
// Pattern characters, escapes, case directives and section separators.
constexpr std::u32string_view kMaskAlphabet = U"09#LlAaCc\\<>!;.-x _Ж01";
constexpr std::size_t kMaxMaskLength = 24;
constexpr std::size_t kMaxPaste = 10;
constexpr std::size_t kMaxWrite = 12;
constexpr int kMaxSteps = 256;

char32_t readChar(FuzzInput& in) {
    const std::uint8_t b = in.byte();
    if (b < kAlphabet.size())
        return kAlphabet[b];
    if (b == kCodePointFollows) {
        const auto high = static_cast<char32_t>(in.byte());
        const auto middle = static_cast<char32_t>(in.byte());
        return high << 16 | middle << 8 | in.byte();
    }
    return b;
}

std::u32string readText(FuzzInput& in, std::size_t maxLength) {
    std::u32string text(in.byte() % (maxLength + 1), U' ');
    for (char32_t& c : text)
        c = readChar(in);
    return text;
}

// What reading gives after the program wrote `v`, worked out from the reading and writing rules
// of each window field rather than from the field's cells.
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

struct WindowField {
    FieldSetup setup;
    Expectation expected;
};

constexpr WindowField kWindowFields[] = {
    {kPIField, expectPI},           {kPSField, expectPS},
    {kAFField, expectAF},           {kTimeSwitchField, expectTimeSwitch},
    {kSymbNumField, expectSymbNum}, {kOutTextField, expectOutText},
};
constexpr std::size_t kWindowFieldCount = std::size(kWindowFields);
constexpr std::uint8_t kMaskFromPattern = 6;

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

struct Step {
    Op op = Op::kCount;
    std::vector<Cell> before;
    std::u32string displayBefore;
    bool reportedChange = false;
    std::u32string written;
};

// The rules that hold after every step; returns the first one broken.
std::string checkStep(const MaskedField& f, const Step& step, Expectation expected,
                      bool writesAreValid) {
    const std::u32string display = f.displayText();
    if (display.size() != f.length())
        return "display and length disagree";
    if (f.caret() > f.length())
        return "caret past the end";
    if (f.selectionStart() + f.selectionLength() > f.length())
        return "selection past the end";
    if (step.op != Op::kWrite && f.length() != step.before.size())
        return "the length changed";
    if ((display != step.displayBefore) != step.reportedChange)
        return "change reported wrongly";

    for (std::size_t i = 0; i < f.length(); ++i) {
        const Cell& cell = f.cells()[i];
        if (f.ruleAt(i).kind != PositionKind::kLiteral && cell.filled &&
            cell.ch == f.mask().fill()) {
            return "a filled position holds the fill character at " + std::to_string(i);
        }
        // The user's edits put nothing into a position that refuses it; the program's writes
        // may, unless the values written were valid ones.
        const bool edited = isUserEdit(step.op) && !(cell == step.before[i]);
        if ((edited || writesAreValid) && !cellObeysItsRule(f, i))
            return "position " + std::to_string(i) + " holds " + describe(display.substr(i, 1));
    }
    if (isUserEdit(step.op) && step.reportedChange && !f.modified())
        return "an edit left modified() off";
    if ((step.op == Op::kEscape || (step.op == Op::kWrite && step.reportedChange)) &&
        f.modified()) {
        return "modified() still on";
    }

    const std::u32string value = f.read();
    if (f.mask().keepLength() && value.size() != f.mask().inputCount())
        return "keep-length value of the wrong length";
    if (step.op == Op::kWrite && expected != nullptr && value != expected(step.written)) {
        return "wrote " + describe(step.written) + ", read " + describe(value) + ", expected " +
               describe(expected(step.written));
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
    if (f.length() == f.mask().size() && copy.read() != value)
        return "value read changed when written back: " + describe(copy.read());
    return {};
}

// Characters the program may write when its values are valid: those every input position takes
// as they stand, and the blanks.
bool writableEverywhere(const EditMask& mask, char32_t c) {
    if (c == mask.fill() || (mask.keepLength() && c == U' '))
        return true;
    for (const MaskPosition& p : mask.positions()) {
        if (p.kind != PositionKind::kLiteral &&
            (!accepts(p.kind, c) || applyCase(p.letterCase, c) != c))
            return false;
    }
    return true;
}

void runSteps(FuzzInput& in, MaskedField& f, Expectation expected, bool writesAreValid) {
    for (int stepIndex = 0; stepIndex < kMaxSteps && !in.empty(); ++stepIndex) {
        Step step;
        step.op = static_cast<Op>(in.byte() % static_cast<std::uint8_t>(Op::kCount));
        step.before = f.cells();
        step.displayBefore = f.displayText();
        const std::size_t span = f.length() + 3;
        switch (step.op) {
            case Op::kType:
                step.reportedChange = f.typeChar(readChar(in)).changed;
                break;
            case Op::kCaret:
                f.setCaret(in.byte() % span);
                break;
            case Op::kSelect: {
                const std::size_t start = in.byte() % span;
                f.select(start, in.byte() % span);
                break;
            }
            case Op::kSelectAll:
                f.selectAll();
                break;
            case Op::kBackspace:
                step.reportedChange = f.backspace();
                break;
            case Op::kDelete:
                step.reportedChange = f.del();
                break;
            case Op::kCut: {
                const std::u32string selected = f.selectedText();
                const CutResult cut = f.cut();
                if (cut.text != selected)
                    kem::fuzz::fail("cut gave " + describe(cut.text) + ", selection was " +
                                    describe(selected));
                step.reportedChange = cut.changed;
                break;
            }
            case Op::kPaste:
                step.reportedChange = f.paste(readText(in, kMaxPaste));
                break;
            case Op::kWrite:
                step.written = readText(in, kMaxWrite);
                if (writesAreValid)
                    std::erase_if(step.written,
                                  [&](char32_t c) { return !writableEverywhere(f.mask(), c); });
                step.reportedChange = f.write(step.written);
                break;
            case Op::kEscape:
                step.reportedChange = f.escape();
                break;
            case Op::kEnter:
                f.enter(in.byte() % 2 == 0 ? EntryBy::kKeyboard : EntryBy::kOther);
                break;
            case Op::kCheck: {
                const auto missing = f.checkRequired();
                if (missing && (f.caret() != *missing || *missing >= f.length() ||
                                !isRequired(f.ruleAt(*missing).kind)))
                    kem::fuzz::fail("check pointed at position " + std::to_string(*missing));
                break;
            }
            case Op::kCount:
                break;
        }
        const std::string error = checkStep(f, step, expected, writesAreValid);
        if (!error.empty()) {
            kem::fuzz::fail("step " + std::to_string(stepIndex) + " (op " +
                            std::to_string(static_cast<int>(step.op)) + "): " + error +
                            "; display " + describe(f.displayText()));
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzInput in(data, size);
    const std::uint8_t choice = in.byte() % 8;
    const std::uint8_t flags = in.byte();
    const auto entry = (flags & 1) != 0 ? EntrySelection::kKeepCaret : EntrySelection::kSelectAll;
    const bool writesAreValid = (flags & 2) != 0;

    if (choice < kWindowFieldCount) {
        MaskedField f(kWindowFields[choice].setup);
        runSteps(in, f, kWindowFields[choice].expected, writesAreValid);
    } else if (choice == kMaskFromPattern) {
        std::u32string text(in.byte() % (kMaxMaskLength + 1), U' ');
        for (char32_t& c : text)
            c = kMaskAlphabet[in.byte() % kMaskAlphabet.size()];
        MaskedField f(EditMask(std::u32string_view(text)), entry);
        runSteps(in, f, nullptr, writesAreValid);
    } else {
        const std::string_view utf8 = in.bytes(in.byte() % (kMaxMaskLength + 1));
        MaskedField f(EditMask(utf8), entry);
        runSteps(in, f, nullptr, writesAreValid);
    }
    return 0;
}
