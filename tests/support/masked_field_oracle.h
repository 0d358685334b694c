// What must hold of a masked field whatever the user and the program do to it: the rules that
// the property test (random edits with fixed seeds) and the fuzz target (edits read from the
// fuzzer's input) check after every step. Only the source of the edits differs between them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>

#include "masked_field.h"

namespace kem::test {

// What reading gives after the program wrote `v`, worked out from the reading and writing rules
// of one window field rather than from the field's cells.
using Expectation = std::u32string (*)(std::u32string_view v);

struct WindowField {
    const char* name;
    fields::FieldSetup setup;
    Expectation expected;  // nullptr: no expectation (a mask the window doesn't have)
};

void PrintTo(const WindowField& field, std::ostream* os);

// PI, PS, AF, TimeSwitch, SymbNum and OutText, each with its expected reading.
extern const std::array<WindowField, 6> kWindowFields;

// Where the edits come from.
class EditSource {
public:
    virtual ~EditSource() = default;
    // A number from 0 to n - 1 (0 when n is 0).
    virtual std::size_t below(std::size_t n) = 0;
    // A character to type.
    virtual char32_t character() = 0;
    // A text of at most `maxLength` characters, to paste or write.
    virtual std::u32string text(std::size_t maxLength) = 0;
};

enum class EditOp : std::uint8_t {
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

struct EditStep {
    EditOp op = EditOp::kCount;
    std::string action;  // what was done, as "type(\"a\")", for the failure message
    std::string broken;  // the first rule broken by the step; empty when all hold
};

// Takes one edit that `source` chooses and checks the field after it against every rule, and
// its reading after a write against `expected` (when given). With `writesAreValid`, the program
// writes only characters every input position takes, and then no position may hold anything
// its rule refuses.
EditStep editAndCheck(fields::MaskedField& field, EditSource& source, Expectation expected,
                      bool writesAreValid);

// A text for a failure message, with the characters that don't print as escapes.
[[nodiscard]] std::string describe(std::u32string_view text);

}  // namespace kem::test
