// Edit sequences on the masked fields, the window's masks and masks made from the input. After
// every step the field must obey the rules that hold whatever the user does: the length stays,
// no position holds what it refuses, and reading and writing agree (masked_field_oracle.h, which
// the property test shares).
//
// Input:
//   field byte   0-5: PI, PS, AF, TimeSwitch, SymbNum, OutText (byte % 8);
//                6: a mask of pattern characters, then a count and that many alphabet indexes;
//                7: a mask from raw UTF-8, then a count and that many bytes
//   flag byte    bit 0: a made mask keeps the caret on keyboard entry;
//                bit 1: the program writes only characters every input position takes
//   operations   an operation byte (byte % 12, see EditOp) and its arguments
// A character is one byte: below the alphabet's size an index into it, 0xFF followed by three
// bytes of a code point (beyond Unicode too), anything else the code point of the byte itself.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "edit_mask.h"
#include "fuzz_input.h"
#include "masked_field.h"
#include "masked_field_oracle.h"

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
constexpr int kMaxSteps = 256;
constexpr std::uint8_t kMaskFromPattern = 6;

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

// Edits read from the fuzzer's input.
class InputEdits final : public kem::test::EditSource {
public:
    explicit InputEdits(FuzzInput& in) : in_(in) {}
    std::size_t below(std::size_t n) override { return n == 0 ? 0 : in_.byte() % n; }
    char32_t character() override { return readChar(in_); }
    std::u32string text(std::size_t maxLength) override { return readText(in_, maxLength); }

private:
    FuzzInput& in_;
};

void runSteps(FuzzInput& in, MaskedField& f, kem::test::Expectation expected, bool writesAreValid) {
    InputEdits edits(in);
    for (int stepIndex = 0; stepIndex < kMaxSteps && !in.empty(); ++stepIndex) {
        const kem::test::EditStep step =
            kem::test::editAndCheck(f, edits, expected, writesAreValid);
        if (!step.broken.empty()) {
            kem::fuzz::fail("step " + std::to_string(stepIndex) + " (" + step.action + "): " +
                            step.broken + "; display " + kem::test::describe(f.displayText()));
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

    if (choice < kem::test::kWindowFields.size()) {
        const kem::test::WindowField& field = kem::test::kWindowFields[choice];
        MaskedField f(field.setup);
        runSteps(in, f, field.expected, writesAreValid);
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
