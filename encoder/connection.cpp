#include "connection.h"

#include "encoder_library.h"

namespace kem::encoder {
namespace {

const std::string kPortOpenErrorMessage = "Ошибка открытия порта";
const std::string kProgrammingModeMessage = "Ошибка. Установлен режим программировая!";

}  // namespace

ConnectionOutcome withConnection(EncoderLibrary& library, const Notices& notices,
                                 const std::function<void()>& send) {
    const PortSession port(library);
    if (port.status() == PortStatus::NotOpened) {
        notices.message(kPortOpenErrorMessage);
        return ConnectionOutcome::PortNotOpened;
    }
    if (port.status() == PortStatus::Programming) {
        notices.message(kProgrammingModeMessage);
        return ConnectionOutcome::ProgrammingMode;
    }
    send();
    return ConnectionOutcome::Sent;
}

}  // namespace kem::encoder
