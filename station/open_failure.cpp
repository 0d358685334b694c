#include "open_failure.h"

#include <array>
#include <utility>

namespace kem::encoder {
namespace {

// The causes the library names (rds_dll/PROTOCOL.md), and the system's words for the failures an
// open meets most, in Russian.
constexpr std::array<std::pair<std::string_view, std::string_view>, 18> kRussianCauses{{
    {"No such file or directory", "нет такого устройства"},
    {"No such device", "нет такого устройства"},
    {"No such device or address", "нет такого устройства"},
    {"Permission denied", "отказано в доступе"},
    {"Operation not permitted", "отказано в доступе"},
    {"Device or resource busy", "занят другой программой"},
    {"busy: held by another program", "занят другой программой"},
    {"Connection refused", "в соединении отказано"},
    {"not a serial device", "не последовательный порт"},
    {"not a port of this computer", "не порт этого компьютера"},
    {"the port refuses the line settings", "порт не принимает параметры линии"},
    {"host not found", "узел не найден"},
    {"no connection within 1000 ms", "нет соединения за 1000 мс"},
    {"no answer from the encoder", "кодер не отвечает"},
    {"the encoder is in programming mode", "кодер в режиме программирования"},
    {"no port is set", "порт не задан"},
    {"Input/output error", "ошибка ввода-вывода"},
    {"Network is unreachable", "сеть недоступна"},
}};

}  // namespace

std::string causeIn(std::string_view cause, Language language) {
    if (language == Language::Russian) {
        for (const auto& [english, russian] : kRussianCauses) {
            if (english == cause)
                return std::string(russian);
        }
    }
    return std::string(cause);
}

std::string withCause(const std::string& message, const std::optional<std::string>& cause,
                      Language language) {
    if (!cause || cause->empty())
        return message;
    return message + " (" + causeIn(*cause, language) + ")";
}

}  // namespace kem::encoder
