// kem-save-driver: the program's window, offscreen, pressing "Записать" in a loop. The
// fault tests kill it, run two at once, or run it where the settings can't be written.
//
//   kem-save-driver --first A|B --rounds N
//
// The settings file is the one the encoder library finds (RDS_DLL_INI). Round i fills the
// window with configuration A or B, alternating from --first, and presses "Записать"; no
// encoder is reachable, so each press shows the port error and saves. --rounds 0 presses
// until killed. Standard output, one line each, flushed at once:
//   ready                     the window is built and has loaded the settings
//   saved <i>                 press i is done
//   box message|error <text>  at the end, every message box the window showed, in order
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <QApplication>
#include <QPushButton>

#include "encoder_library.h"
#include "mainform.h"
#include "recording_dialogs.h"
#include "save_driver_configurations.h"
#include "temp_dir.h"

namespace {

void printLine(const std::string& line) {
    std::fputs((line + '\n').c_str(), stdout);
    std::fflush(stdout);
}

int usage() {
    std::fputs("usage: kem-save-driver --first A|B --rounds N\n", stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    char first = 0;
    long rounds = -1;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--first") == 0 && std::strlen(argv[i + 1]) == 1)
            first = argv[i + 1][0];
        else if (std::strcmp(argv[i], "--rounds") == 0)
            rounds = std::strtol(argv[i + 1], nullptr, 10);
        else
            return usage();
    }
    if ((first != 'A' && first != 'B') || rounds < 0 || argc != 5)
        return usage();

    // Before the application object exists, or Qt picks a platform of its own.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    kem::test::ensureRuntimeDir();
    QApplication app(argc, argv);
    kem::test::RecordingDialogs dialogs;
    const auto library = kem::encoder::linkedRdsDll();
    kem::app::TMainForm form(*library, dialogs);
    form.show();
    printLine("ready");

    const bool startsWithA = first == 'A';
    for (long round = 0; rounds == 0 || round < rounds; ++round) {
        const bool a = (round % 2 == 0) == startsWithA;
        kem::test::fillWindow(form, a ? kem::test::kConfigurationA : kem::test::kConfigurationB);
        form.SaveConfigButton->click();
        printLine("saved " + std::to_string(round));
    }
    for (const auto& box : dialogs.boxes)
        printLine(std::string("box ") + (box.error ? "error " : "message ") +
                  box.text.toStdString());
    return 0;
}
