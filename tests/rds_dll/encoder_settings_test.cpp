// Reading how to reach the encoder: the port as a device or a tcp:// / udp:// address, the
// [Encoder] section, and the clock's date word back into a calendar date.
#include "encoder_settings.h"

#include <string>

#include <gtest/gtest.h>

#include "clock.h"
#include "date_word.h"
#include "settings_store.h"
#include "temp_dir.h"

namespace kem::rds {
namespace {

struct PortCase {
    const char* name;
    const char* text;
    std::optional<PortAddress> expected;
};

void PrintTo(const PortCase& c, std::ostream* out) {
    *out << c.name;
}

class PortAddresses : public testing::TestWithParam<PortCase> {};

TEST_P(PortAddresses, Parse) {
    EXPECT_EQ(parsePortAddress(GetParam().text), GetParam().expected);
}

PortAddress serial(const char* device) {
    return PortAddress{Transport::Serial, device, {}, 0};
}
PortAddress net(Transport transport, const char* host, std::uint16_t port) {
    return PortAddress{transport, {}, host, port};
}

INSTANTIATE_TEST_SUITE_P(
    Texts, PortAddresses,
    testing::Values(
        PortCase{"DevicePath", "/dev/ttyUSB0", serial("/dev/ttyUSB0")},
        PortCase{"BareName", "ttyS0", serial("ttyS0")}, PortCase{"Empty", "", std::nullopt},
        PortCase{"TcpIpv4", "tcp://192.168.1.20:4001", net(Transport::Tcp, "192.168.1.20", 4001)},
        PortCase{"TcpName", "tcp://encoder.local:7000", net(Transport::Tcp, "encoder.local", 7000)},
        PortCase{"UdpUpperCaseScheme", "UDP://10.0.0.1:65535",
                 net(Transport::Udp, "10.0.0.1", 65535)},
        PortCase{"Ipv6InBrackets", "tcp://[::1]:4001", net(Transport::Tcp, "::1", 4001)},
        PortCase{"TrailingSlash", "tcp://host:1/", net(Transport::Tcp, "host", 1)},
        PortCase{"NoPort", "tcp://host", std::nullopt},
        PortCase{"EmptyPort", "tcp://host:", std::nullopt},
        PortCase{"PortZero", "tcp://host:0", std::nullopt},
        PortCase{"PortAbove65535", "udp://host:65536", std::nullopt},
        PortCase{"SignedPort", "tcp://host:+80", std::nullopt},
        PortCase{"PortWithText", "tcp://host:80x", std::nullopt},
        PortCase{"NoHost", "tcp://:80", std::nullopt},
        PortCase{"Ipv6WithoutBrackets", "tcp://::1:80", std::nullopt},
        PortCase{"UnclosedBracket", "tcp://[::1:80", std::nullopt},
        PortCase{"PathAfterPort", "tcp://host:80/x", std::nullopt},
        PortCase{"UserInfo", "tcp://user@host:80", std::nullopt}),
    [](const auto& row) { return std::string(row.param.name); });

struct SectionCase {
    const char* name;
    const char* section;
    std::optional<EncoderSettings> expected;
};

void PrintTo(const SectionCase& c, std::ostream* out) {
    *out << c.name;
}

class EncoderSections : public testing::TestWithParam<SectionCase> {};

TEST_P(EncoderSections, Read) {
    test::TempDir dir;
    test::writeFile(dir.file("rds_dll.ini"), GetParam().section);
    EXPECT_EQ(EncoderSettings::fromSettings(SettingsStore(dir.file("rds_dll.ini"))),
              GetParam().expected);
}

constexpr EncoderSettings kDefaults{};
constexpr EncoderSettings kUecp{WireProtocol::Uecp, 0, 0, false};

INSTANTIATE_TEST_SUITE_P(
    Sections, EncoderSections,
    testing::Values(
        SectionCase{"Absent", "[Strings]\n1=\"/dev/ttyS0\"\n", kDefaults},
        SectionCase{"Kem", "[Encoder]\nProtocol=KEM\n", kDefaults},
        SectionCase{"UecpAnyCaseWithComment", "[encoder]\nprotocol = uecp ; the new one\n", kUecp},
        SectionCase{"AsciiAnyCase", "[Encoder]\nProtocol=Ascii\n",
                    EncoderSettings{WireProtocol::Ascii, 0, 0, false}},
        SectionCase{"Everything",
                    "[Encoder]\nProtocol=UECP\nSite=1023\nEncoder=63\nAcknowledge=1\n",
                    EncoderSettings{WireProtocol::Uecp, 1023, 63, true}},
        SectionCase{"EmptyValuesKeepDefaults", "[Encoder]\nProtocol=\nSite=\n", kDefaults},
        SectionCase{"UnknownProtocol", "[Encoder]\nProtocol=FOO\n", std::nullopt},
        SectionCase{"SiteTooHigh", "[Encoder]\nSite=1024\n", std::nullopt},
        SectionCase{"SiteNegative", "[Encoder]\nSite=-1\n", std::nullopt},
        SectionCase{"SiteNotANumber", "[Encoder]\nSite=one\n", std::nullopt},
        SectionCase{"EncoderTooHigh", "[Encoder]\nEncoder=64\n", std::nullopt},
        SectionCase{"AcknowledgeTwo", "[Encoder]\nAcknowledge=2\n", std::nullopt},
        SectionCase{"AcknowledgeWord", "[Encoder]\nAcknowledge=yes\n", std::nullopt}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(DateWord, EveryDayOfTheRangeComesBack) {
    for (std::int32_t mjd = 51544; mjd <= 84311; ++mjd) {
        const auto date =
            protocol::calendarDateOfMjd(protocol::mjdFromDateWord(encoder::dateWord(mjd)));
        ASSERT_EQ(encoder::modifiedJulianDay(date.year, date.month, date.day), mjd);
        ASSERT_TRUE(date.month >= 1 && date.month <= 12 && date.day >= 1 && date.day <= 31);
    }
}

TEST(DateWord, KnownDays) {
    using protocol::CalendarDate;
    EXPECT_EQ(protocol::calendarDateOfMjd(51544), (CalendarDate{2000, 1, 1}));
    EXPECT_EQ(protocol::calendarDateOfMjd(56195), (CalendarDate{2012, 9, 25}));
    EXPECT_EQ(protocol::calendarDateOfMjd(56307), (CalendarDate{2013, 1, 15}));
    EXPECT_EQ(protocol::calendarDateOfMjd(60369), (CalendarDate{2024, 2, 29}));
    EXPECT_EQ(protocol::calendarDateOfMjd(84311), (CalendarDate{2089, 9, 17}));
    EXPECT_EQ(protocol::mjdFromDateWord(0xB706), 56195u);
}

}  // namespace
}  // namespace kem::rds
