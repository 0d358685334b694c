// window_driver.exe: the program's window, as KEM_RDS.exe builds it, with the encoder library
// RDS_DLL.dll, pressing "Записать", "Обновить" and "Прочитать из кодера" once and asking the
// monitor once. The tests under Wine (tests/wine) run it against the Linux encoder emulator and
// read back what went on air.
//
// The settings file is the one the library finds (RDS_DLL_INI); the window loads it as it
// starts. Standard output, one line each:
//   saved                     "Записать" is done
//   clock                     "Обновить" is done
//   answers 0|1               whether the encoder's read-back controls are alive
//   coder-time <text>         "Часы в кодере" after "Прочитать из кодера" (when alive)
//   version <text>            "Версия ПО кодера"
//   on-air <text>             "Сейчас в эфире" after one question of the monitor
//   box message|error <text>  every message box the window showed, in order (UTF-8)
#include <cstdio>
#include <string>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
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
    printLine(std::string("answers ") + (form.ReadDeviceButton->isEnabled() ? "1" : "0"));
    form.ReadDeviceButton->click();
    printLine("coder-time " + form.CoderTimeEdit->text().toStdString());
    printLine("version " + form.VerLabel->text().toStdString());
    form.OutCheckBox->setChecked(true);
    form.EncoderTick();
    printLine("on-air " + form.OnAirEdit->text().toStdString());
    for (const auto& box : dialogs.boxes)
        printLine(std::string("box ") + (box.error ? "error " : "message ") +
                  box.text.toStdString());
    return 0;
}
