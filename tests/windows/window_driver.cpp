// window_driver.exe: the program's window, as KEM_RDS.exe builds it, with the encoder library
// RDS_DLL.dll, pressing "Записать" and then "Обновить" once. The tests under Wine
// (tests/wine) run it against the Linux encoder emulator and read back what went on air.
//
// The settings file is the one the library finds (RDS_DLL_INI); the window loads it as it
// starts. Standard output, one line each:
//   saved                     "Записать" is done
//   clock                     "Обновить" is done
//   box message|error <text>  every message box the window showed, in order (UTF-8)
#include <cstdio>
#include <string>

#include <QApplication>
#include <QPushButton>

#include "encoder_library.h"
#include "mainform.h"
#include "recording_dialogs.h"

namespace {

void printLine(const std::string& line) {
    std::fputs((line + '\n').c_str(), stdout);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    kem::test::RecordingDialogs dialogs;
    const auto library = kem::encoder::linkedRdsDll();
    kem::app::TMainForm form(*library, dialogs);
    form.show();
    form.SaveConfigButton->click();
    printLine("saved");
    form.TimeButton->click();
    printLine("clock");
    for (const auto& box : dialogs.boxes)
        printLine(std::string("box ") + (box.error ? "error " : "message ") +
                  box.text.toStdString());
    return 0;
}
