// Completion in an editable drop-down list (PTYComboBox, PortComboBox), as a plain model of the
// box's edit text, selection and selected item. The widget forwards a typed character or
// Backspace here and shows the result; other editing keys keep the toolkit's own behaviour.
//
// Typing looks the box's text, with the character in place of the selection (or inserted at
// the caret), up as the beginning of an item, ignoring case (text::foldCase).
// The first such item in list order wins: the text becomes the looked-up text as the user typed
// it, followed by the rest of the item, with that rest selected, and the item is selected. Text
// that begins no item is simply typed and leaves no item selected. Backspace never completes: it
// clears the selected item, then deletes the selection or the character before the caret.
#pragma once

#include <cstddef>
#include <span>
#include <string>

namespace kem::panels {

// Positions count code points, 0 to text.size(). The selection runs between `anchor` and `caret`
// (in either order; empty when they are equal), the way a line edit keeps it: in Qt,
// setSelection(anchor, caret - anchor) restores it.
struct ComboEdit {
    std::u32string text;
    std::size_t anchor = 0;
    std::size_t caret = 0;
    int selectedIndex = -1;  // -1: no item selected

    [[nodiscard]] std::size_t selectionStart() const;
    [[nodiscard]] std::size_t selectionLength() const;

    bool operator==(const ComboEdit&) const = default;
};

// `c` is a printable character; the widget passes control keys on to the toolkit.
[[nodiscard]] ComboEdit typeIntoCombo(std::span<const std::u32string> items, const ComboEdit& edit,
                                      char32_t c);

[[nodiscard]] ComboEdit backspaceInCombo(const ComboEdit& edit);

// The first item that `prefix` begins, ignoring case; -1 when none does.
[[nodiscard]] int findItemByPrefix(std::span<const std::u32string> items,
                                   std::u32string_view prefix);

}  // namespace kem::panels
