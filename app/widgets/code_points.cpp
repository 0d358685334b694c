#include "code_points.h"

namespace kem::widgets {
namespace {

// The UTF-16 units of the character that starts at `at`.
qsizetype unitsAt(const QString& text, qsizetype at) {
    const bool pair =
        text.at(at).isHighSurrogate() && at + 1 < text.size() && text.at(at + 1).isLowSurrogate();
    return pair ? 2 : 1;
}

}  // namespace

std::u32string toCodePoints(const QString& text) {
    return text.toStdU32String();
}

QString fromCodePoints(std::u32string_view text) {
    return QString::fromUcs4(text.data(), static_cast<qsizetype>(text.size()));
}

std::size_t codePointIndex(const QString& text, int utf16Position) {
    std::size_t index = 0;
    qsizetype at = 0;
    while (at < text.size()) {
        const qsizetype units = unitsAt(text, at);
        if (at + units > utf16Position)
            break;
        at += units;
        ++index;
    }
    return index;
}

int utf16Position(const QString& text, std::size_t codePointIndex) {
    qsizetype at = 0;
    for (std::size_t i = 0; i < codePointIndex && at < text.size(); ++i)
        at += unitsAt(text, at);
    return static_cast<int>(at);
}

}  // namespace kem::widgets
