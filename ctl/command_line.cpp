#include "command_line.h"

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

#include "messages.h"

namespace kem::ctl {
namespace {

struct CommandName {
    std::string_view name;
    Command command;
    bool takesArgument;
};

constexpr std::array<CommandName, 7> kCommands{{
    {"write", Command::Write, false},
    {"text", Command::Text, true},
    {"watch", Command::Watch, true},
    {"clock", Command::Clock, false},
    {"show", Command::Show, false},
    {"read", Command::Read, false},
    {"diff", Command::Diff, false},
}};

ParsedCommandLine failure(std::string error) {
    return {std::nullopt, std::move(error)};
}

// Options that take a value, as "--artist VALUE" or "--artist=VALUE".
struct ValueOption {
    std::string_view name;
    std::optional<std::string> Invocation::*value;
};
constexpr std::array<ValueOption, 3> kValueOptions{{
    {"--artist", &Invocation::artist},
    {"--title", &Invocation::title},
    {"--split", &Invocation::split},
}};

}  // namespace

ParsedCommandLine parseCommandLine(std::span<const std::string_view> arguments, Language language) {
    Invocation invocation;
    bool help = false;
    bool version = false;
    std::vector<std::string_view> words;
    bool optionsEnded = false;
    std::optional<std::string> Invocation::*wantsValue = nullptr;
    std::string_view wantingOption;
    for (const std::string_view argument : arguments) {
        const auto valueOption = std::ranges::find_if(kValueOptions, [&](const ValueOption& o) {
            return argument == o.name || (argument.starts_with(o.name) &&
                                          argument.substr(o.name.size()).starts_with('='));
        });
        if (wantsValue) {
            invocation.*wantsValue = std::string(argument);
            wantsValue = nullptr;
        } else if (!optionsEnded && valueOption != kValueOptions.end()) {
            if (argument == valueOption->name) {
                wantsValue = valueOption->value;
                wantingOption = argument;
            } else {
                invocation.*(valueOption->value) =
                    std::string(argument.substr(valueOption->name.size() + 1));
            }
        } else if (optionsEnded || argument == "-" || !argument.starts_with('-')) {
            words.push_back(argument);
        } else if (argument == "--") {
            optionsEnded = true;
        } else if (argument == "-h" || argument == "--help") {
            help = true;
        } else if (argument == "-v" || argument == "--verbose") {
            invocation.verbose = true;
        } else if (argument == "--json") {
            invocation.json = true;
        } else if (argument == "--now") {
            invocation.now = true;
        } else if (argument == "--version") {
            version = true;
        } else {
            return failure(say(language, Message::UnknownOption, {argument}));
        }
    }
    if (wantsValue)
        return failure(say(language, Message::OptionNeedsValue, {wantingOption}));
    if (help)
        return {Invocation{}, {}};
    if (version) {
        Invocation asked;
        asked.command = Command::Version;
        return {asked, {}};
    }
    if (words.empty())
        return failure(say(language, Message::NoCommand));

    const CommandName* found = nullptr;
    for (const CommandName& entry : kCommands) {
        if (entry.name == words.front())
            found = &entry;
    }
    if (!found)
        return failure(say(language, Message::UnknownCommand, {words.front()}));
    invocation.command = found->command;

    // Given an artist or a title, the text may be left out: "ARTIST - TITLE" stands for it.
    const bool names = invocation.artist || invocation.title;
    const bool optionalText = found->command == Command::Text && names;
    const std::size_t wanted = found->takesArgument ? 2 : 1;
    if (words.size() < wanted && !(optionalText && words.size() == 1))
        return failure(
            say(language, found->command == Command::Text ? Message::NeedsText : Message::NeedsFile,
                {found->name}));
    if (words.size() > wanted)
        return failure(say(language, Message::UnexpectedArgument, {words[wanted]}));
    if (found->takesArgument && words.size() > 1)
        invocation.argument = std::string(words[1]);
    if (names && invocation.command != Command::Text)
        return failure(say(language, Message::ItemWithTextOnly));
    if (invocation.split && invocation.command != Command::Watch)
        return failure(say(language, Message::SplitWithWatchOnly));
    if (invocation.split && invocation.split->empty())
        return failure(say(language, Message::OptionNeedsValue, {"--split"}));
    if (invocation.json && invocation.command != Command::Show &&
        invocation.command != Command::Read)
        return failure(say(language, Message::JsonWithShowOnly));
    if (invocation.now && invocation.command != Command::Clock)
        return failure(say(language, Message::NowWithClockOnly));
    return {invocation, {}};
}

std::string versionText(std::string_view program) {
    return std::string(program) + " " KEM_VERSION "\n";
}

namespace {

#if defined(_WIN32)
constexpr const char* kWatchEnds = "Ctrl+C or Ctrl+Break";
#else
constexpr const char* kWatchEnds = "SIGINT or SIGTERM";
#endif

}  // namespace

std::string usageText(std::string_view program) {
    std::string text = "Usage: ";
    text += program;
    text += R"( [--verbose] COMMAND [ARGUMENT]
Sends the RDS encoder what KEM_RDS's buttons send, over the same library and settings file.

Commands:
  write        send the stored configuration to the encoder (as "Записать"); stores nothing
  text TEXT    make TEXT the output text (cut at 64 bytes of the code page), store it and
               send the configuration; "text -" reads the first line of standard input
  text --artist ARTIST --title TITLE [TEXT]
               the same, TEXT being "ARTIST - TITLE" unless given, and the encoder told
               where the artist and the title stand in the text on air (RT+; UECP only)
  watch FILE   do what text does with the first line of FILE each time FILE changes;
               runs until )" +
            std::string(kWatchEnds) + R"(
  watch --split SEPARATOR FILE
               the same, each line split at the first SEPARATOR (" - ") into artist and
               title, as text --artist --title sends them
  clock        set the encoder's clock from the computer's clock (as "Обновить") at the
               next whole minute, so that it is right to the second (at most a minute's
               wait; at once within the first second of a minute)
  show         print the stored configuration; show --json prints it as JSON
  read         print what the encoder holds: its configuration, clock, firmware version
               and the PS on air now (UECP with Acknowledge=1, or ASCII); read --json
               prints it as JSON
  diff         compare what the encoder holds with the stored configuration as write
               would send it; list the fields that differ (exit status 7)

Options:
  -v, --verbose  say what was sent and stored (nothing is printed on success otherwise)
  --json         with show and read: JSON
  --now          with clock: send at once, the minute as it stands
  --artist TEXT, --title TEXT
                 with text: the item's artist and title (RT+ tags)
  --split TEXT   with watch: where each line splits into artist and title
  -h, --help     show this text
  --version      print the version

Exit status: 0 done, 1 other failure, 2 usage error, 3 port not opened,
4 encoder in programming mode, 5 a write to the encoder failed, 6 the settings not saved,
7 the encoder holds another configuration (diff).
)";
    return text;
}

}  // namespace kem::ctl
