// The [Serial] section as a person writes it.
#include "line_settings.h"

#include <gtest/gtest.h>

#include "settings_store.h"
#include "temp_dir.h"

namespace {

using kem::rds::FlowControl;
using kem::rds::LineSettings;
using kem::rds::Parity;
using kem::rds::StopBits;

struct Case {
    const char* section;
    std::int32_t baud;
    int dataBits;
    Parity parity;
    StopBits stopBits;
    FlowControl flow;
};

TEST(LineSettings, SerialSectionAsWrittenByHand) {
    const Case cases[] = {
        {"", 9600, 8, Parity::None, StopBits::One, FlowControl::None},
        {"Baud=19200\nDataBits=7\nParity=Even\nStopBits=2\nFlowControl=Hardware\n", 19200, 7,
         Parity::Even, StopBits::Two, FlowControl::Hardware},
        {"baud = 115200 ; the encoder's maximum\nparity=odd # checked\nstopbits=1.5\n", 115200, 8,
         Parity::Odd, StopBits::OneAndHalf, FlowControl::None},
        {"FlowControl=software\nParity=mark\n", 9600, 8, Parity::Mark, StopBits::One,
         FlowControl::Software},
        {"Parity=space\n", 9600, 8, Parity::Space, StopBits::One, FlowControl::None},
        {"Baud=fast\nDataBits=9\nParity=?\nStopBits=3\nFlowControl=xon\n", 9600, 8, Parity::None,
         StopBits::One, FlowControl::None},
        {"Baud=-300\nDataBits=4\n", 9600, 8, Parity::None, StopBits::One, FlowControl::None},
        {"Baud=\"4800\"\n", 4800, 8, Parity::None, StopBits::One, FlowControl::None},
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
