// A host program of the encoder library without a Qt application: opens the port of the
// settings file given as its argument, writes, closes, lists the ports. Exits 0 when the
// port opened and the writes went out.
#include <stdlib.h>

#include "rds_dll.h"

int main(int argc, char** argv) {
    if (argc != 2)
        return 2;
    setenv("RDS_DLL_INI", argv[1], 1);
    int failures = RDSIniFile() ? 0 : 1;
    for (int round = 0; round < 3; ++round) {
        failures += OpenPortRDS() == 2 ? 0 : 1;
        failures += RDSWrByte(61, 0) < 0 || RDSWrByte(1, 0) < 0;
        failures += VaroLine(StrOutRDS("QUIET")) < 0;
        ClosePortRDS();
    }
    failures += AllCom() == nullptr;
    return failures == 0 ? 0 : 1;
}
