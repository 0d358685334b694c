#include "serial_ports.h"

#include <string_view>
#include <utility>

namespace kem::platform {
namespace {

// "ttyUSB10" as {"ttyUSB", 10}, so that numbers sort by value.
std::pair<std::string_view, unsigned long long> stemAndNumber(std::string_view name) {
    std::size_t digits = name.size();
    while (digits > 0 && name[digits - 1] >= '0' && name[digits - 1] <= '9')
        --digits;
    // More digits than a number holds sort as a name.
    if (name.size() - digits > 18)
        return {name, 0};
    unsigned long long number = 0;
    for (const char digit : name.substr(digits))
        number = number * 10 + static_cast<unsigned long long>(digit - '0');
    return {name.substr(0, digits), number};
}

}  // namespace

bool portNameOrder(const SerialPort& a, const SerialPort& b) {
    const auto keyA = stemAndNumber(a.name);
    const auto keyB = stemAndNumber(b.name);
    return keyA != keyB ? keyA < keyB : a.name < b.name;
}

}  // namespace kem::platform
