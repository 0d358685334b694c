#include "connection.h"

#include "encoder_library.h"
#include "open_failure.h"

namespace kem::encoder {
namespace {

const std::string kPortOpenErrorMessage = kPortOpenErrorText;
const std::string kProgrammingModeMessage = "Ошибка. Установлен режим программировая!";
const std::string kWriteErrorMessage = kWriteErrorText;

}  // namespace

ConnectionOutcome withConnection(EncoderLibrary& library, const Notices& notices,
                                 const std::function<bool()>& send) {
    bool written = false;
    {
        const PortSession port(library);
        if (port.status() == PortStatus::NotOpened) {
            notices.message(
                withCause(kPortOpenErrorMessage, library.lastOpenFailure(), Language::Russian));
            return ConnectionOutcome::PortNotOpened;
        }
        if (port.status() == PortStatus::Programming) {
            notices.message(kProgrammingModeMessage);
            return ConnectionOutcome::ProgrammingMode;
        }
        written = send();
    }
    if (!written) {
        notices.error(kWriteErrorMessage);
        return ConnectionOutcome::WriteFailed;
    }
    return ConnectionOutcome::Sent;
}

}  // namespace kem::encoder
