#include "spaces.h"

namespace kem::text {

std::string_view withoutEndSpaces(std::string_view text) {
    const auto first = text.find_first_not_of(' ');
    if (first == std::string_view::npos)
        return {};
    return withoutTrailingSpaces(text.substr(first));
}

std::string_view withoutTrailingSpaces(std::string_view text) {
    const auto last = text.find_last_not_of(' ');
    return last == std::string_view::npos ? std::string_view{} : text.substr(0, last + 1);
}

std::u32string withoutCharacters(std::u32string_view text,
                                 const std::function<bool(char32_t)>& leftOut) {
    std::u32string kept;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (!leftOut(text[i])) {
            kept.push_back(text[i]);
            continue;
        }
        if (kept.empty() || kept.back() == U' ') {
            while (i + 1 < text.size() && text[i + 1] == U' ')
                ++i;
        }
    }
    return kept;
}

}  // namespace kem::text
