// Who may send to kem-rds-ctl listen: networks read from --allow, and whether a sender's address
// lies in one, IPv4 senders on an IPv6 socket included.
#include "allowed_senders.h"

#include <optional>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "case_name.h"

namespace {

using kem::ctl::AllowedSenders;
using kem::ctl::contains;
using kem::ctl::IpAddress;
using kem::ctl::ipAddressOf;
using kem::ctl::parseIpAddress;
using kem::ctl::parseIpNetwork;

struct MatchCase {
    const char* name;
    const char* network;
    const char* address;
    bool inside;
};

void PrintTo(const MatchCase& c, std::ostream* os) {
    *os << c.name;
}

class NetworkMatchTest : public testing::TestWithParam<MatchCase> {};

TEST_P(NetworkMatchTest, HoldsTheAddressesOfItsPrefix) {
    const MatchCase& c = GetParam();
    const auto network = parseIpNetwork(c.network);
    const auto address = parseIpAddress(c.address);
    ASSERT_TRUE(network) << c.network;
    ASSERT_TRUE(address) << c.address;
    EXPECT_EQ(contains(*network, *address), c.inside);
}

INSTANTIATE_TEST_SUITE_P(
    Networks, NetworkMatchTest,
    testing::Values(
        MatchCase{"Slash24Inside", "192.168.1.0/24", "192.168.1.77", true},
        MatchCase{"Slash24Outside", "192.168.1.0/24", "192.168.2.1", false},
        MatchCase{"Slash32IsOneAddress", "10.1.2.3/32", "10.1.2.3", true},
        MatchCase{"Slash32NotItsNeighbour", "10.1.2.3/32", "10.1.2.4", false},
        MatchCase{"BareIpv4IsSlash32", "10.1.2.3", "10.1.2.2", false},
        MatchCase{"PrefixNotOnAByte", "172.16.0.0/12", "172.31.255.255", true},
        MatchCase{"PrefixNotOnAByteOutside", "172.16.0.0/12", "172.32.0.0", false},
        MatchCase{"HostBitsOfTheNetworkDropped", "192.168.1.99/24", "192.168.1.1", true},
        MatchCase{"Ipv4Slash0IsEveryIpv4", "0.0.0.0/0", "203.0.113.9", true},
        MatchCase{"Ipv4Slash0IsNoIpv6", "0.0.0.0/0", "2001:db8::1", false},
        MatchCase{"Ipv6Slash0IsEveryAddress", "::/0", "203.0.113.9", true},
        MatchCase{"Slash128IsOneAddress", "::1/128", "::1", true},
        MatchCase{"Slash128NotItsNeighbour", "::1/128", "::2", false},
        MatchCase{"Ipv6Slash32", "2001:db8::/32", "2001:db8:ffff::1", true},
        MatchCase{"Ipv6Slash32Outside", "2001:db8::/32", "2001:db9::1", false},
        MatchCase{"MappedSenderInIpv4Network", "192.168.1.0/24", "::ffff:192.168.1.5", true},
        MatchCase{"MappedNetworkHoldsIpv4Sender", "::ffff:10.0.0.0/104", "10.9.9.9", true},
        MatchCase{"Ipv4CompatibleIsNotMapped", "192.168.1.0/24", "::192.168.1.5", false},
        MatchCase{"FullIpv6Form", "fe80:0:0:0:0:0:0:0/10", "febf::1", true},
        MatchCase{"GapAtTheEnd", "fd00::/8", "fd12:3456:789a:1::", true}),
    kem::test::caseName<MatchCase>);

struct BadTextCase {
    const char* name;
    const char* text;
};

void PrintTo(const BadTextCase& c, std::ostream* os) {
    *os << c.name;
}

class BadNetworkTextTest : public testing::TestWithParam<BadTextCase> {};

TEST_P(BadNetworkTextTest, IsNoNetwork) {
    EXPECT_EQ(parseIpNetwork(GetParam().text), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, BadNetworkTextTest,
    testing::Values(
        BadTextCase{"Empty", ""}, BadTextCase{"Name", "studio.local"},
        BadTextCase{"Ipv4PrefixPast32", "10.0.0.0/33"}, BadTextCase{"Ipv6PrefixPast128", "::1/129"},
        BadTextCase{"EmptyPrefix", "10.0.0.0/"}, BadTextCase{"SignedPrefix", "10.0.0.0/+8"},
        BadTextCase{"PrefixWithLeadingZero", "10.0.0.0/08"}, BadTextCase{"ThreeParts", "10.0.0/8"},
        BadTextCase{"FiveParts", "10.0.0.0.0"}, BadTextCase{"PartPast255", "10.0.0.256"},
        BadTextCase{"OctalLookingPart", "10.0.0.010"}, BadTextCase{"TwoGaps", "2001::db8::1"},
        BadTextCase{"NineGroups", "1:2:3:4:5:6:7:8:9"},
        BadTextCase{"SevenGroupsNoGap", "1:2:3:4:5:6:7"},
        BadTextCase{"GroupOfFiveDigits", "12345::"},
        BadTextCase{"GapFillingNothing", "1:2:3:4::5:6:7:8"}, BadTextCase{"Zone", "fe80::1%eth0"},
        BadTextCase{"Brackets", "[::1]/128"}, BadTextCase{"Ipv4NotLast", "::1.2.3.4:5"},
        BadTextCase{"SpaceAfter", "::1 "}),
    kem::test::caseName<BadTextCase>);

TEST(AllowedSendersTest, LetsTheMachineItselfInAndOthersOnlyWhenAdded) {
    AllowedSenders allowed;
    EXPECT_TRUE(allowed.allows(*parseIpAddress("127.0.0.1")));
    EXPECT_TRUE(allowed.allows(*parseIpAddress("127.8.9.10")));
    EXPECT_TRUE(allowed.allows(*parseIpAddress("::1")));
    EXPECT_TRUE(allowed.allows(*parseIpAddress("::ffff:127.0.0.1")));
    EXPECT_FALSE(allowed.allows(*parseIpAddress("192.168.1.5")));
    EXPECT_FALSE(allowed.allows(*parseIpAddress("::")));
    allowed.add(*parseIpNetwork("192.168.1.0/24"));
    EXPECT_TRUE(allowed.allows(*parseIpAddress("192.168.1.5")));
    EXPECT_FALSE(allowed.allows(*parseIpAddress("192.168.10.5")));
}

TEST(AllowedSendersTest, ReadsASocketsAddressOfEitherFamily) {
    const std::uint8_t v4[] = {192, 168, 1, 5};
    EXPECT_EQ(ipAddressOf(v4), parseIpAddress("192.168.1.5"));
    IpAddress v6{};
    v6[15] = 1;
    EXPECT_EQ(ipAddressOf(v6), parseIpAddress("::1"));
    const std::uint8_t odd[] = {1, 2, 3};
    EXPECT_EQ(ipAddressOf(odd), std::nullopt);
}

}  // namespace
