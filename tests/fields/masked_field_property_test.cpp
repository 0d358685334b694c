// Random edit sequences on each of the window's masks, with fixed seeds. After every step the
// field must still obey the rules that hold whatever the user does (masked_field_oracle.h).
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "characters.h"
#include "masked_field.h"
#include "masked_field_oracle.h"

namespace kem::fields {
namespace {

using kem::test::describe;
using kem::test::editAndCheck;
using kem::test::EditSource;
using kem::test::EditStep;
using kem::test::kWindowFields;
using kem::test::WindowField;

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

// Edits drawn from the seeded sequence.
class RandomEdits final : public EditSource {
public:
    explicit RandomEdits(Random& rng) : rng_(rng) {}
    std::size_t below(std::size_t n) override { return rng_.below(n); }
    char32_t character() override { return kAlphabet[rng_.below(kAlphabet.size())]; }
    std::u32string text(std::size_t maxLength) override {
        return randomText(rng_, kAlphabet, maxLength);
    }

private:
    Random& rng_;
};

void runSequences(const WindowField& t, Random& rng, bool writesAreValid, int sequences,
                  int stepsPerSequence) {
    RandomEdits edits(rng);
    for (int sequence = 0; sequence < sequences; ++sequence) {
        MaskedField f(t.setup);
        std::string log;
        for (int step = 0; step < stepsPerSequence; ++step) {
            const EditStep done = editAndCheck(f, edits, t.expected, writesAreValid);
            log += " " + done.action;
            ASSERT_EQ(done.broken, "") << t.name << " sequence " << sequence << ":" << log << " -> "
                                       << describe(f.displayText());
        }
    }
}

class FieldProperties : public ::testing::TestWithParam<WindowField> {};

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

INSTANTIATE_TEST_SUITE_P(WindowFields, FieldProperties, ::testing::ValuesIn(kWindowFields),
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
        const WindowField t{text.c_str(), FieldSetup{text, entry}, nullptr};
        SCOPED_TRACE("mask " + text);
        runSequences(t, rng, i % 2 == 0, 20, 40);
        if (HasFatalFailure())
            return;
    }
}

}  // namespace
}  // namespace kem::fields
