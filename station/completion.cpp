#include "completion.h"

#include <algorithm>

#include "letter_case.h"

namespace kem::panels {
namespace {

bool beginsIgnoringCase(std::u32string_view item, std::u32string_view prefix) {
    if (item.size() < prefix.size())
        return false;
    return std::equal(prefix.begin(), prefix.end(), item.begin(), [](char32_t a, char32_t b) {
        return text::foldCase(a) == text::foldCase(b);
    });
}

}  // namespace

std::size_t ComboEdit::selectionStart() const {
    return std::min({anchor, caret, text.size()});
}

std::size_t ComboEdit::selectionLength() const {
    return std::min(std::max(anchor, caret), text.size()) - selectionStart();
}

int findItemByPrefix(std::span<const std::u32string> items, std::u32string_view prefix) {
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (beginsIgnoringCase(items[i], prefix))
            return static_cast<int>(i);
    }
    return -1;
}

ComboEdit typeIntoCombo(std::span<const std::u32string> items, const ComboEdit& edit, char32_t c) {
    const std::size_t start = edit.selectionStart();
    std::u32string typed = edit.text;
    typed.replace(start, edit.selectionLength(), 1, c);

    const int match = findItemByPrefix(items, typed);
    if (match < 0) {
        return {.text = typed, .anchor = start + 1, .caret = start + 1, .selectedIndex = -1};
    }
    const std::u32string& item = items[static_cast<std::size_t>(match)];
    const std::size_t typedLength = typed.size();
    typed.append(item, typedLength);
    return {.text = typed, .anchor = typedLength, .caret = typed.size(), .selectedIndex = match};
}

ComboEdit backspaceInCombo(const ComboEdit& edit) {
    ComboEdit result = edit;
    result.selectedIndex = -1;
    std::size_t start = edit.selectionStart();
    std::size_t length = edit.selectionLength();
    if (length == 0) {
        if (start == 0) {
            result.anchor = result.caret = 0;
            return result;
        }
        --start;
        length = 1;
    }
    result.text.erase(start, length);
    result.anchor = result.caret = start;
    return result;
}

}  // namespace kem::panels
