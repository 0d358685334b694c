#include "masked_field.h"

#include <algorithm>
#include <utility>

#include "characters.h"

namespace kem::fields {
namespace {

std::vector<Cell> blankCells(const EditMask& mask) {
    std::vector<Cell> cells;
    cells.reserve(mask.size());
    for (std::size_t i = 0; i < mask.size(); ++i) {
        const MaskPosition& p = mask.positions()[i];
        if (p.kind == PositionKind::kLiteral) {
            cells.push_back({p.literal, true, i});
        } else {
            cells.push_back({0, false, i});
        }
    }
    return cells;
}

// The input position that cells added by a long free-length value follow: the one next to the
// side on which they are added.
std::optional<std::size_t> edgeInputPosition(const EditMask& mask) {
    const auto& positions = mask.positions();
    auto isInput = [](const MaskPosition& p) { return p.kind != PositionKind::kLiteral; };
    if (mask.rightAligned()) {
        auto it = std::find_if(positions.begin(), positions.end(), isInput);
        if (it == positions.end())
            return std::nullopt;
        return static_cast<std::size_t>(it - positions.begin());
    }
    auto it = std::find_if(positions.rbegin(), positions.rend(), isInput);
    if (it == positions.rend())
        return std::nullopt;
    return static_cast<std::size_t>(positions.rend() - it) - 1;
}

}  // namespace

MaskedField::MaskedField(EditMask mask, EntrySelection onKeyboardEntry)
    : mask_(std::move(mask)),
      onKeyboardEntry_(onKeyboardEntry),
      cells_(blankCells(mask_)),
      entryCells_(cells_) {}

MaskedField::MaskedField(const FieldSetup& setup)
    : MaskedField(EditMask(setup.mask), setup.onKeyboardEntry) {}

std::u32string MaskedField::displayText() const {
    std::u32string text;
    text.reserve(cells_.size());
    for (const Cell& c : cells_)
        text.push_back(c.filled ? c.ch : mask_.fill());
    return text;
}

bool MaskedField::isBlank(const Cell& cell) const {
    return !cell.filled || cell.ch == mask_.fill();
}

std::u32string MaskedField::read() const {
    std::vector<const Cell*> kept;
    kept.reserve(cells_.size());
    for (std::size_t i = 0; i < cells_.size(); ++i) {
        // By index into the pattern, not by cell: in a right-aligned field holding a value longer
        // than the pattern this drops a character of the value and keeps the literal, so that
        // such a value never reads back as a number.
        if (i < mask_.size() && mask_.isLiteral(i))
            continue;
        kept.push_back(&cells_[i]);
    }
    std::size_t first = 0;
    std::size_t last = kept.size();
    if (mask_.rightAligned()) {
        while (first < last && isBlank(*kept[first]))
            ++first;
    } else {
        while (last > first && isBlank(*kept[last - 1]))
            --last;
    }
    std::u32string value;
    for (std::size_t i = first; i < last; ++i)
        value.push_back(isBlank(*kept[i]) ? U' ' : kept[i]->ch);
    if (mask_.keepLength() && value.size() < mask_.inputCount()) {
        const std::size_t pad = mask_.inputCount() - value.size();
        value.insert(mask_.rightAligned() ? 0 : value.size(), pad, U' ');
    }
    return value;
}

std::vector<Cell> MaskedField::layout(std::u32string_view value) const {
    std::vector<Cell> cells = blankCells(mask_);
    const std::size_t inputs = mask_.inputCount();
    if (mask_.keepLength()) {
        value = value.substr(0, std::min(value.size(), inputs));
    } else if (value.size() > inputs) {
        if (const auto edge = edgeInputPosition(mask_)) {
            const std::size_t extra = value.size() - inputs;
            const Cell added{0, false, *edge};
            cells.insert(mask_.rightAligned() ? cells.begin() : cells.end(), extra, added);
        }
    }

    std::vector<std::size_t> slots;
    for (std::size_t i = 0; i < cells.size(); ++i) {
        if (mask_.positions()[cells[i].rule].kind != PositionKind::kLiteral)
            slots.push_back(i);
    }
    const std::size_t count = std::min(value.size(), slots.size());
    const std::size_t firstSlot = mask_.rightAligned() ? slots.size() - count : 0;
    const std::size_t firstChar = mask_.rightAligned() ? value.size() - count : 0;
    for (std::size_t k = 0; k < count; ++k) {
        const char32_t c = value[firstChar + k];
        // A keep-length value comes back from reading padded with spaces, so a space there
        // stands for an unfilled position.
        const bool blank = c == mask_.fill() || (mask_.keepLength() && c == U' ');
        Cell& cell = cells[slots[firstSlot + k]];
        cell.filled = !blank;
        cell.ch = blank ? 0 : c;
    }
    return cells;
}

bool MaskedField::write(std::u32string_view value) {
    std::vector<Cell> cells = layout(value);
    if (cells == cells_)
        return false;
    cells_ = std::move(cells);
    entryCells_ = cells_;
    modified_ = false;
    caret_ = 0;
    clearSelection();
    return true;
}

std::optional<std::size_t> MaskedField::nextInput(std::size_t from) const {
    for (std::size_t i = from; i < cells_.size(); ++i) {
        if (!isLiteralCell(i))
            return i;
    }
    return std::nullopt;
}

std::optional<std::size_t> MaskedField::previousInput(std::size_t before) const {
    for (std::size_t i = std::min(before, cells_.size()); i > 0; --i) {
        if (!isLiteralCell(i - 1))
            return i - 1;
    }
    return std::nullopt;
}

void MaskedField::put(std::size_t cell, char32_t c) {
    Cell& target = cells_[cell];
    const bool blank = c == mask_.fill();
    target.filled = !blank;
    target.ch = blank ? 0 : c;
}

void MaskedField::unfill(std::size_t start, std::size_t count) {
    const std::size_t end = std::min(cells_.size(), start + count);
    for (std::size_t i = start; i < end; ++i) {
        if (!isLiteralCell(i))
            cells_[i] = {0, false, cells_[i].rule};
    }
}

void MaskedField::clearSelection() {
    selectionStart_ = caret_;
    selectionLength_ = 0;
}

bool MaskedField::finishEdit(const std::vector<Cell>& before) {
    clearSelection();
    const bool changed = before != cells_;
    if (changed)
        modified_ = true;
    return changed;
}

TypeResult MaskedField::typeChar(char32_t c) {
    // A control character is not typing: the widget handles such keys itself or ignores them.
    if (!isPrintable(c))
        return {};
    const std::vector<Cell> before = cells_;
    std::size_t pos = caret_;
    if (selectionLength_ > 1) {
        unfill(selectionStart_, selectionLength_);
        pos = nextInputOrEnd(selectionStart_);
        caret_ = pos;
    } else if (selectionLength_ == 1) {
        pos = selectionStart_;
    }

    bool accepted = false;
    if (pos < cells_.size() && isLiteralCell(pos) && cells_[pos].ch == c) {
        caret_ = nextInputOrEnd(pos + 1);
        accepted = true;
    } else if (const auto input = nextInput(pos)) {
        const MaskPosition& rule = ruleAt(*input);
        const char32_t cased = applyCase(rule.letterCase, c);
        if (accepts(rule.kind, cased)) {
            put(*input, cased);
            caret_ = nextInputOrEnd(*input + 1);
            accepted = true;
        } else {
            // Typing the character of the next literal ahead jumps past that literal, leaving
            // the positions before it as they are ("87." then "6" in a frequency field).
            std::size_t literal = *input + 1;
            while (literal < cells_.size() && !isLiteralCell(literal))
                ++literal;
            if (literal < cells_.size() && cells_[literal].ch == c) {
                caret_ = nextInputOrEnd(literal + 1);
                accepted = true;
            }
        }
    }
    // A refused character leaves a selection of one position in place; a wider one is gone.
    if (!accepted && selectionLength_ == 1)
        return {};
    const bool changed = finishEdit(before);
    return {accepted, changed};
}

bool MaskedField::backspace() {
    const std::vector<Cell> before = cells_;
    if (selectionLength_ > 0) {
        unfill(selectionStart_, selectionLength_);
        caret_ = selectionStart_;
    } else if (const auto previous = previousInput(caret_)) {
        unfill(*previous, 1);
        caret_ = *previous;
    }
    return finishEdit(before);
}

bool MaskedField::del() {
    const std::vector<Cell> before = cells_;
    if (selectionLength_ > 0) {
        unfill(selectionStart_, selectionLength_);
        caret_ = selectionStart_;
    } else if (const auto next = nextInput(caret_)) {
        unfill(*next, 1);
    }
    return finishEdit(before);
}

std::u32string MaskedField::selectedText() const {
    return displayText().substr(selectionStart_, selectionLength_);
}

CutResult MaskedField::cut() {
    if (selectionLength_ == 0)
        return {};
    CutResult result{selectedText(), false};
    const std::vector<Cell> before = cells_;
    unfill(selectionStart_, selectionLength_);
    caret_ = selectionStart_;
    result.changed = finishEdit(before);
    return result;
}

bool MaskedField::paste(std::u32string_view text) {
    const std::vector<Cell> before = cells_;
    std::size_t pos = caret_;
    if (selectionLength_ > 0) {
        unfill(selectionStart_, selectionLength_);
        pos = selectionStart_;
    }
    for (const char32_t c : text) {
        if (pos < cells_.size() && isLiteralCell(pos)) {
            // The clipboard often holds a copied display, literals included: a literal's own
            // character is consumed by it, any other goes on to the next input position.
            if (cells_[pos].ch == c) {
                ++pos;
                continue;
            }
            pos = nextInputOrEnd(pos);
        }
        if (pos >= cells_.size())
            break;
        const MaskPosition& rule = ruleAt(pos);
        const char32_t cased = applyCase(rule.letterCase, c);
        if (accepts(rule.kind, cased)) {
            put(pos, cased);
        } else {
            unfill(pos, 1);
        }
        ++pos;
    }
    caret_ = std::min(pos, cells_.size());
    return finishEdit(before);
}

void MaskedField::setCaret(std::size_t position) {
    caret_ = std::min(position, cells_.size());
    clearSelection();
}

std::optional<std::size_t> MaskedField::firstUnfilledInput() const {
    for (std::size_t i = 0; i < cells_.size(); ++i)
        if (!isLiteralCell(i) && !cells_[i].filled)
            return i;
    return std::nullopt;
}

void MaskedField::click(std::size_t position) {
    setCaret(std::min(position, firstUnfilledInput().value_or(cells_.size())));
}

void MaskedField::select(std::size_t start, std::size_t length) {
    selectionStart_ = std::min(start, cells_.size());
    selectionLength_ = std::min(length, cells_.size() - selectionStart_);
    caret_ = selectionStart_ + selectionLength_;
}

void MaskedField::selectAll() {
    select(0, cells_.size());
}

void MaskedField::enter(EntryBy by) {
    entryCells_ = cells_;
    if (by == EntryBy::kKeyboard && onKeyboardEntry_ == EntrySelection::kSelectAll)
        selectAll();
}

bool MaskedField::escape() {
    if (!modified_)
        return false;
    modified_ = false;
    if (cells_ == entryCells_)
        return false;
    cells_ = entryCells_;
    caret_ = 0;
    clearSelection();
    return true;
}

std::optional<std::size_t> MaskedField::firstMissingRequired() const {
    for (std::size_t i = 0; i < cells_.size(); ++i) {
        if (!isRequired(ruleAt(i).kind))
            continue;
        if (isBlank(cells_[i]) || cells_[i].ch == U' ')
            return i;
    }
    return std::nullopt;
}

std::optional<std::size_t> MaskedField::checkRequired() {
    if (!modified_)
        return std::nullopt;
    const auto missing = firstMissingRequired();
    if (missing)
        setCaret(*missing);
    return missing;
}

}  // namespace kem::fields
