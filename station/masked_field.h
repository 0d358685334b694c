// One masked input field without its widget: the row of positions it shows, the caret and
// selection, and every rule for typing, editing, reading, writing and leaving it. The widget
// forwards keys and focus here and repaints displayText(); it runs the field's change handler
// exactly when an operation reports `changed`.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "edit_mask.h"

namespace kem::fields {

// What entering the field by keyboard does: select the whole text, or leave the caret where
// it was (the frequency fields, where the user usually corrects one digit).
enum class EntrySelection : std::uint8_t { kSelectAll, kKeepCaret };

enum class EntryBy : std::uint8_t { kKeyboard, kOther };

struct FieldSetup {
    std::string_view mask;
    EntrySelection onKeyboardEntry = EntrySelection::kSelectAll;
};

// The window's fields: PIMaskEdit, PSMaskEdit, AF1MaskEdit to AF3MaskEdit, TimeSwitchMaskEdit,
// SymbNumMaskEdit, OutTextMaskEdit1 to OutTextMaskEdit8.
inline constexpr FieldSetup kPIField{kPIMask};
inline constexpr FieldSetup kPSField{kPSMask};
inline constexpr FieldSetup kAFField{kAFMask, EntrySelection::kKeepCaret};
inline constexpr FieldSetup kTimeSwitchField{kTimeSwitchMask};
inline constexpr FieldSetup kSymbNumField{kSymbNumMask};
inline constexpr FieldSetup kOutTextField{kOutTextMask};

// One displayed position. A literal is always filled with its character; an unfilled position
// shows the mask's fill character. An input position never holds the fill character as a filled
// one: the user can't tell the two apart, and neither can reading.
struct Cell {
    char32_t ch = 0;
    bool filled = false;
    // The mask position whose rules this cell follows. A free-length value longer than the
    // pattern adds cells beyond it, which follow the nearest input position.
    std::size_t rule = 0;

    bool operator==(const Cell&) const = default;
};

struct TypeResult {
    bool accepted = false;  // false: the widget beeps
    bool changed = false;   // the display changed (typing over a selection can change it and
                            // still refuse the character)
};

struct CutResult {
    std::u32string text;  // for the clipboard
    bool changed = false;
};

class MaskedField {
public:
    explicit MaskedField(EditMask mask,
                         EntrySelection onKeyboardEntry = EntrySelection::kSelectAll);
    explicit MaskedField(const FieldSetup& setup);

    [[nodiscard]] const EditMask& mask() const { return mask_; }
    [[nodiscard]] const std::vector<Cell>& cells() const { return cells_; }
    // Cells shown: the mask's positions, or more after a long free-length write.
    [[nodiscard]] std::size_t length() const { return cells_.size(); }
    [[nodiscard]] const MaskPosition& ruleAt(std::size_t cell) const {
        return mask_.positions()[cells_[cell].rule];
    }
    [[nodiscard]] std::u32string displayText() const;

    // The field's value: the display without the characters at the pattern's literal positions,
    // unfilled positions at the end (at the start when right-aligned) dropped and the others read
    // as spaces, padded with spaces to full length in a keep-length field.
    [[nodiscard]] std::u32string read() const;
    // The program sets the value. Returns whether the display changed; when it didn't, nothing
    // changes at all. A change clears modified() and becomes the value that escape() restores.
    // Characters are shown as given: no position rule, case or required check applies.
    bool write(std::u32string_view value);

    // The user's editing. Each returns whether the display changed; any change sets modified().
    TypeResult typeChar(char32_t c);
    bool backspace();
    bool del();
    CutResult cut();
    bool paste(std::u32string_view text);
    [[nodiscard]] std::u32string selectedText() const;

    // Positions count cells; the caret runs from 0 to length(). Out-of-range values are clamped.
    // Typing goes to the selection's start when there is a selection, else to the caret.
    [[nodiscard]] std::size_t caret() const { return caret_; }
    [[nodiscard]] std::size_t selectionStart() const { return selectionStart_; }
    [[nodiscard]] std::size_t selectionLength() const { return selectionLength_; }
    void setCaret(std::size_t position);
    // A click put the caret at `position`: it stays there, but never past the first unfilled
    // input position, so typing into an empty or half-filled field starts where its text ends
    // (in an empty field, at the first editable position) rather than where the click fell.
    void click(std::size_t position);
    // Leaves the caret at the selection's end.
    void select(std::size_t start, std::size_t length);
    void selectAll();

    // The focus arrives: remember the display for escape(), and select all on keyboard entry
    // unless the field keeps its caret.
    void enter(EntryBy by);
    // Esc: when modified(), restore the display the field had when it was entered or last
    // written, whichever came later, and clear modified(). Returns whether the display changed.
    bool escape();
    // The user changed the display since the last write (or escape).
    [[nodiscard]] bool modified() const { return modified_; }

    // The first required position that is unfilled or holds a space, whatever modified() says.
    [[nodiscard]] std::optional<std::size_t> firstMissingRequired() const;
    // The check run when the user leaves the field or presses Enter: only a field the user has
    // modified can fail. On failure the caret moves to the position returned, which the field
    // keeps while it refuses to be left.
    std::optional<std::size_t> checkRequired();

private:
    [[nodiscard]] bool isLiteralCell(std::size_t cell) const {
        return ruleAt(cell).kind == PositionKind::kLiteral;
    }
    [[nodiscard]] bool isBlank(const Cell& cell) const;
    [[nodiscard]] std::vector<Cell> layout(std::u32string_view value) const;
    [[nodiscard]] std::optional<std::size_t> nextInput(std::size_t from) const;
    [[nodiscard]] std::optional<std::size_t> firstUnfilledInput() const;
    [[nodiscard]] std::optional<std::size_t> previousInput(std::size_t before) const;
    [[nodiscard]] std::size_t nextInputOrEnd(std::size_t from) const {
        return nextInput(from).value_or(cells_.size());
    }
    void put(std::size_t cell, char32_t c);
    void unfill(std::size_t start, std::size_t count);
    void clearSelection();
    bool finishEdit(const std::vector<Cell>& before);

    EditMask mask_;
    EntrySelection onKeyboardEntry_;
    std::vector<Cell> cells_;
    std::vector<Cell> entryCells_;
    std::size_t caret_ = 0;
    std::size_t selectionStart_ = 0;
    std::size_t selectionLength_ = 0;
    bool modified_ = false;
};

}  // namespace kem::fields
