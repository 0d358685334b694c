// "Монитор вывода" with an off-air input in the settings ([Monitor] Input=): the real window
// decodes the emulator's MPX signal (rds-emulator --mpx FILE.wav) beside the byte protocol,
// which answers no question, and shows the PS as received; an input that can't be read is
// named and the monitor rests.
#include <sys/wait.h>

#include <chrono>
#include <string>
#include <vector>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "emulator_process.h"
#include "mainform.h"
#include "port_client.h"
#include "window_fixture.h"

namespace {

using kem::app::TMainForm;
using kem::test::EmulatorProcess;
using kem::test::PortClient;
using namespace std::chrono_literals;

// PI C201 and the text on air, whose first 8 characters the PS shows first.
const std::string kText = "KEM RADIO ON AIR";

std::string settings(const std::string& port, const std::string& monitor) {
    return "[Strings]\n1=\"" + port +
           "\"\n2=\"KEM FM\"\n3=\"C201\"\n4=\"Stored\"\n\n[Numbers]\n1=1\n2=0\n3=1\n"
           "4=0\n5=0\n6=0\n7=0\n8=10\n9=876\n10=1015\n11=224\n13=2\n14=6\n15=0\n16=0\n17=1\n\n" +
           monitor;
}

class OffAirWindowTest : public kem::test::WindowFixture {
protected:
    // 6 s of the emulator's signal at 171 kHz.
    std::string signal() {
        const std::string wav = dir_.file("air.wav");
        EmulatorProcess emulator(dir_.path(), {"--start-on-close", "--fast", "--seconds", "6",
                                               "--mpx", wav, "--rate", "171000"});
        {
            PortClient port(emulator.linkPath());
            std::vector<std::uint8_t> bytes;
            for (const int b : {53, 0xC2, 0x01, 55, static_cast<int>(kText.size())})
                bytes.push_back(static_cast<std::uint8_t>(b));
            for (const char c : kText)
                bytes.push_back(static_cast<std::uint8_t>(c));
            bytes.push_back(60);
            port.write(bytes);
            port.write({0x30});
            EXPECT_EQ(port.readByte(2000ms), std::optional<std::uint8_t>('R'));
        }
        const std::optional<int> status = emulator.wait(20000ms);
        EXPECT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0)
            << emulator.standardError();
        return wav;
    }
};

TEST_F(OffAirWindowTest, ShowsThePsAsReceivedBesideAnEncoderThatAnswersNothing) {
    const std::string wav = signal();
    kem::test::writeFile(settingsPath(),
                         settings(dir_.file("no-encoder"), "[Monitor]\nInput=\"" + wav + "\"\n"));
    TMainForm& form = start();
    for (QWidget* control :
         {static_cast<QWidget*>(form.OutCheckBox), static_cast<QWidget*>(form.OutLabel),
          static_cast<QWidget*>(form.OnAirEdit)})
        EXPECT_TRUE(control->isEnabled()) << control->objectName().toStdString();
    // The encoder's own controls still rest: the byte protocol answers nothing.
    EXPECT_FALSE(form.TimeCheckBox->isEnabled());
    EXPECT_FALSE(form.ReadDeviceButton->isEnabled());
    ASSERT_TRUE(form.OutCheckBox->isChecked());
    QTRY_COMPARE_WITH_TIMEOUT(form.OnAirEdit->text(), QStringLiteral("KEM RADI"), 10000);

    QTest::mouseClick(form.OutCheckBox, Qt::LeftButton);
    EXPECT_FALSE(form.OutCheckBox->isChecked());
    EXPECT_EQ(form.OnAirEdit->text(), "--------");
}

TEST_F(OffAirWindowTest, NamesAnInputThatCantBeReadAndRests) {
    const std::string missing = dir_.file("no-such.wav");
    kem::test::writeFile(settingsPath(),
                         settings(dir_.file("no-encoder"), "[Monitor]\nInput=" + missing + "\n"));
    TMainForm& form = start();
    ASSERT_TRUE(form.OnAirEdit->isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(form.OnAirEdit->toolTip().contains(QStringLiteral("cannot open")),
                             10000);
    EXPECT_EQ(form.OnAirEdit->text(), "--------");
}

}  // namespace
