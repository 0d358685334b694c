// The [Serial] section as a person writes it.
#include "line_settings.h"
#include "settings_store.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

namespace {

using kem::rds::LineSettings;

struct Case {
    const char* section;
    std::int32_t baud;
    int dataBits;
    char parity;
    int stopBits;
    char flow;
};

TEST(LineSettings, SerialSectionAsWrittenByHand) {
    const Case cases[] = {
        {"", 9600, 8, 'N', 1, 'N'},
        {"Baud=19200\nDataBits=7\nParity=Even\nStopBits=2\nFlowControl=Hardware\n", 19200, 7, 'E',
         2, 'H'},
        {"baud = 115200 ; the encoder's maximum\nparity=odd # checked\nstopbits=1.5\n", 115200, 8,
         'O', 3, 'N'},
        {"FlowControl=software\nParity=mark\n", 9600, 8, 'M', 1, 'S'},
        {"Parity=space\n", 9600, 8, 'S', 1, 'N'},
        {"Baud=fast\nDataBits=9\nParity=?\nStopBits=3\nFlowControl=xon\n", 9600, 8, 'N', 1, 'N'},
        {"Baud=-300\nDataBits=4\n", 9600, 8, 'N', 1, 'N'},
        {"Baud=\"4800\"\n", 4800, 8, 'N', 1, 'N'},
    };
    for (const Case& c : cases) {
        kem::test::TempDir dir;
        kem::test::writeFile(dir.file("rds_dll.ini"), std::string("[Serial]\n") + c.section);
        const LineSettings line =
            LineSettings::fromSettings(kem::rds::SettingsStore(dir.file("rds_dll.ini")));
        SCOPED_TRACE(c.section);
        EXPECT_EQ(line.baud, c.baud);
        EXPECT_EQ(line.dataBits, c.dataBits);
        EXPECT_EQ(line.parity, c.parity);
        EXPECT_EQ(line.stopBits, c.stopBits);
        EXPECT_EQ(line.flowControl, c.flow);
    }
}

}  // namespace
