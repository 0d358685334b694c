// kem-rds-ctl's command line: every command with its arguments, the options wherever they
// stand, and the usage errors that end with status 2.
#include "command_line.h"

#include <cctype>
#include <ostream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

namespace {

using kem::ctl::Command;
using kem::ctl::parseCommandLine;

struct Case {
    const char* name;
    std::vector<std::string_view> arguments;
    bool valid;
    Command command = Command::Help;
    std::string argument = {};
    bool verbose = false;
    bool json = false;
    bool now = false;
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

class CommandLineTest : public testing::TestWithParam<Case> {};

TEST_P(CommandLineTest, Parses) {
    const Case& c = GetParam();
    const auto parsed = parseCommandLine(c.arguments);
    ASSERT_EQ(parsed.invocation.has_value(), c.valid) << parsed.error;
    if (!c.valid) {
        EXPECT_FALSE(parsed.error.empty());
        return;
    }
    EXPECT_EQ(parsed.invocation->command, c.command);
    EXPECT_EQ(parsed.invocation->argument, c.argument);
    EXPECT_EQ(parsed.invocation->verbose, c.verbose);
    EXPECT_EQ(parsed.invocation->json, c.json);
    EXPECT_EQ(parsed.invocation->now, c.now);
}

const Case kCases[] = {
    {"Write", {"write"}, true, Command::Write},
    {"Clock", {"clock"}, true, Command::Clock},
    {"Show", {"show"}, true, Command::Show},
    {"ShowJson", {"show", "--json"}, true, Command::Show, "", false, true},
    {"JsonBeforeCommand", {"--json", "show"}, true, Command::Show, "", false, true},
    {"Text", {"text", "Hello"}, true, Command::Text, "Hello"},
    {"TextFromStandardInput", {"text", "-"}, true, Command::Text, "-"},
    {"TextStartingWithDashAfterDoubleDash", {"text", "--", "-5 dB"}, true, Command::Text, "-5 dB"},
    {"TextWithSpacesIsOneArgument", {"text", "Now: A - B"}, true, Command::Text, "Now: A - B"},
    {"VerboseShort", {"-v", "write"}, true, Command::Write, "", true},
    {"VerboseAfterArgument", {"text", "x", "--verbose"}, true, Command::Text, "x", true},
    {"Watch", {"watch", "/srv/title.txt"}, true, Command::Watch, "/srv/title.txt"},
    {"Help", {"--help"}, true, Command::Help},
    {"HelpWins", {"text", "--help"}, true, Command::Help},
    {"HelpShort", {"-h"}, true, Command::Help},
    {"Version", {"--version"}, true, Command::Version},
    {"VersionWithACommand", {"clock", "--version"}, true, Command::Version},
    {"ClockNow", {"clock", "--now"}, true, Command::Clock, "", false, false, true},
    {"NowWithoutClock", {"write", "--now"}, false},
    {"Nothing", {}, false},
    {"UnknownCommand", {"send"}, false},
    {"UnknownOption", {"write", "--force"}, false},
    {"TextWithoutText", {"text"}, false},
    {"Preview", {"preview", "Радио Маяк"}, true, Command::Preview, "Радио Маяк"},
    {"PreviewWithoutText", {"preview"}, false},
    {"PreviewWithJson", {"preview", "x", "--json"}, false},
    {"WatchWithoutFile", {"watch"}, false},
    {"ExtraArgument", {"write", "now"}, false},
    {"TwoTexts", {"text", "a", "b"}, false},
    {"JsonWithoutShow", {"write", "--json"}, false},
    {"OptionOnly", {"--verbose"}, false},
    {"Listen", {"listen", "udp://127.0.0.1:4010"}, true, Command::Listen, "udp://127.0.0.1:4010"},
    {"ListenAllowingANetwork",
     {"--allow", "192.168.1.0/24", "listen", "tcp://[::]:4010"},
     true,
     Command::Listen,
     "tcp://[::]:4010"},
    {"ListenWithoutAddress", {"listen"}, false},
    {"ListenOnAPath", {"listen", "/run/door"}, false},
    {"ListenWithoutPort", {"listen", "udp://127.0.0.1"}, false},
    {"AllowWithoutListen", {"text", "x", "--allow", "10.0.0.0/8"}, false},
    {"AllowANameNotANetwork", {"listen", "udp://127.0.0.1:1", "--allow", "studio.local"}, false},
    {"AllowPrefixTooLong", {"listen", "udp://127.0.0.1:1", "--allow=10.0.0.0/33"}, false},
    {"AllowWithNothingAfter", {"listen", "udp://127.0.0.1:1", "--allow"}, false},
};

INSTANTIATE_TEST_SUITE_P(Arguments, CommandLineTest, testing::ValuesIn(kCases),
                         [](const auto& row) { return std::string(row.param.name); });

// listen's address and networks are read once, here, into the values the door takes.
TEST(CommandLineListenTest, ReadsTheAddressAndEachAllowedNetwork) {
    const std::vector<std::string_view> arguments{"listen", "tcp://[::1]:4010", "--allow",
                                                  "192.168.1.0/24", "--allow=2001:db8::/32"};
    const auto parsed = parseCommandLine(arguments);
    ASSERT_TRUE(parsed.invocation) << parsed.error;
    EXPECT_EQ(parsed.invocation->listen,
              (kem::platform::ListenAddress{kem::platform::NetworkProtocol::Tcp, "::1", 4010}));
    ASSERT_EQ(parsed.invocation->allow.size(), 2u);
    EXPECT_EQ(parsed.invocation->allow[0], kem::ctl::parseIpNetwork("192.168.1.0/24"));
    EXPECT_EQ(parsed.invocation->allow[1], kem::ctl::parseIpNetwork("2001:db8::/32"));
}

// --encoding names how text -, watch and listen read; it is checked here, before anything runs.
TEST(CommandLineEncodingTest, TakesAKnownNameWithTheCommandsThatReadTitles) {
    using Arguments = std::vector<std::string_view>;
    for (const Arguments& arguments :
         {Arguments{"text", "-", "--encoding", "utf-16le"},
          Arguments{"--encoding=windows-1251", "watch", "/srv/title.txt"},
          Arguments{"listen", "udp://127.0.0.1:1", "--encoding", "UTF-8"}}) {
        const auto parsed = parseCommandLine(arguments);
        ASSERT_TRUE(parsed.invocation) << parsed.error;
        EXPECT_TRUE(parsed.invocation->encoding);
    }
    const Arguments unknown{"watch", "/srv/title.txt", "--encoding", "klingon"};
    EXPECT_EQ(parseCommandLine(unknown).error,
              "unknown encoding 'klingon': utf-8, utf-16le, utf-16be or a code page such as "
              "windows-1251");
    const Arguments withWrite{"write", "--encoding", "utf-8"};
    EXPECT_EQ(parseCommandLine(withWrite).error,
              "--encoding goes with text, watch and listen only");
    const Arguments noName{"text", "-", "--encoding"};
    EXPECT_EQ(parseCommandLine(noName).error, "--encoding needs a value");
}

TEST(CommandLineListenTest, ABadNetworkIsNamedInTheError) {
    const std::vector<std::string_view> arguments{"listen", "udp://127.0.0.1:1", "--allow",
                                                  "192.168.1.0/2x"};
    const auto parsed = parseCommandLine(arguments);
    EXPECT_FALSE(parsed.invocation);
    EXPECT_NE(parsed.error.find("'192.168.1.0/2x'"), std::string::npos) << parsed.error;
}

}  // namespace

// The help in either language names the same commands and options, so that a translation
// can't fall behind.
TEST(UsageTextTest, BothLanguagesNameTheSameCommandsAndOptions) {
    const auto named = [](const std::string& text) {
        std::set<std::string> names;
        const std::regex option("--[a-z]+");
        for (std::sregex_iterator at(text.begin(), text.end(), option), end; at != end; ++at)
            names.insert(at->str());
        std::istringstream lines(text);
        for (std::string line; std::getline(lines, line);)
            if (line.starts_with("  ") && line.size() > 2 && std::islower(line[2]))
                names.insert(line.substr(2, line.find(' ', 2) - 2));
        return names;
    };
    const std::string english = kem::ctl::usageText("kem-rds-ctl", kem::encoder::Language::English);
    const std::string russian = kem::ctl::usageText("kem-rds-ctl", kem::encoder::Language::Russian);
    EXPECT_TRUE(russian.starts_with("Вызов: kem-rds-ctl"));
    EXPECT_EQ(named(russian), named(english));
    EXPECT_TRUE(named(english).contains("listen"));
}
