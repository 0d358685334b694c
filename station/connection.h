// One encoder connection: the bracket of OpenPortRDS and ClosePortRDS around the writes of a
// button that talks to the encoder ("Записать", "Обновить"), and what the operator is told
// about it.
#pragma once

#include <functional>
#include <string>

namespace kem::encoder {

class EncoderLibrary;

// Where the connection's messages go: a plain message, and the error box. Texts are UTF-8.
struct Notices {
    std::function<void(const std::string& utf8Text)> message;
    std::function<void(const std::string& utf8Text)> error;
};

enum class ConnectionOutcome {
    PortNotOpened,    // OpenPortRDS gave 0: nothing was sent
    ProgrammingMode,  // OpenPortRDS gave 1: nothing was sent
    Sent,             // every write succeeded
    WriteFailed,      // some write failed: the error box says so
};

// The message of a port that won't open, without its cause.
inline constexpr const char* kPortOpenErrorText = "Ошибка открытия порта";
// The error box after a write that failed.
inline constexpr const char* kWriteErrorText = "Ошибка записи в кодер";

// Opens the port; when the open fails, shows its message (with the cause the library names,
// "Ошибка открытия порта (нет такого устройства)") while the port is still held and
// sends nothing; otherwise runs `send`, which returns whether every write succeeded. The port
// is closed on every way out, an exception from `send` included (it then propagates). After
// the close, a failed write shows the error box "Ошибка записи в кодер".
ConnectionOutcome withConnection(EncoderLibrary& library, const Notices& notices,
                                 const std::function<bool()>& send);

}  // namespace kem::encoder
