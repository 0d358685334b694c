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

}  // namespace kem::text
