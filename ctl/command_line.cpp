#include "command_line.h"

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

#include "incoming_text.h"
#include "messages.h"
#include "mpx_demodulator.h"
#include "numbers.h"

namespace kem::ctl {
namespace {

struct CommandName {
    std::string_view name;
    Command command;
    bool takesArgument;
};

constexpr std::array<CommandName, 11> kCommands{{
    {"write", Command::Write, false},
    {"text", Command::Text, true},
    {"watch", Command::Watch, true},
    {"clock", Command::Clock, false},
    {"show", Command::Show, false},
    {"preview", Command::Preview, true},
    {"listen", Command::Listen, true},
    {"read", Command::Read, false},
    {"diff", Command::Diff, false},
    {"monitor", Command::Monitor, false},
    {"verify", Command::Verify, false},
}};

ParsedCommandLine failure(std::string error) {
    return {std::nullopt, std::move(error)};
}

// Options that take a value, as "--artist VALUE" or "--artist=VALUE".
struct ValueOption {
    std::string_view name;
    std::optional<std::string> Invocation::*value;
};
constexpr std::array<ValueOption, 8> kValueOptions{{
    {"--artist", &Invocation::artist},
    {"--title", &Invocation::title},
    {"--split", &Invocation::split},
    {"--encoding", &Invocation::encoding},
    {"--token", &Invocation::token},
    {"--input", &Invocation::input},
    {"--rate", &Invocation::rateText},
    {"--grace", &Invocation::graceText},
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
    bool allowGiven = false;
    for (auto at = arguments.begin(); at != arguments.end(); ++at) {
        const std::string_view argument = *at;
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
        } else if (argument == "--allow-local-users") {
            invocation.allowLocalUsers = true;
        } else if (argument == "--version") {
            version = true;
        } else if (argument == "--allow" || argument.starts_with("--allow=")) {
            std::string_view network;
            if (argument != "--allow")
                network = argument.substr(argument.find('=') + 1);
            else if (at + 1 != arguments.end())
                network = *++at;
            else
                return failure(say(language, Message::AllowNeedsNetwork));
            const std::optional<IpNetwork> parsed = parseIpNetwork(network);
            if (!parsed)
                return failure(say(language, Message::BadNetwork, {network}));
            invocation.allow.push_back(*parsed);
            allowGiven = true;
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
    if (words.size() < wanted && !(optionalText && words.size() == 1)) {
        const Message needs = found->command == Command::Text || found->command == Command::Preview
                                  ? Message::NeedsText
                              : found->command == Command::Listen ? Message::NeedsAddress
                                                                  : Message::NeedsFile;
        return failure(say(language, needs, {found->name}));
    }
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
    if (invocation.encoding) {
        if (invocation.command != Command::Text && invocation.command != Command::Watch &&
            invocation.command != Command::Listen)
            return failure(say(language, Message::EncodingWithTitlesOnly));
        if (!encoder::forcedReading(*invocation.encoding, {}))
            return failure(say(language, Message::UnknownEncoding, {*invocation.encoding}));
    }
    const bool offAir =
        invocation.command == Command::Monitor || invocation.command == Command::Verify;
    if (offAir && !invocation.input)
        return failure(say(language, Message::NeedsInput, {found->name}));
    if (!offAir && (invocation.input || invocation.rateText))
        return failure(
            say(language, Message::OffAirOptionOnly, {invocation.input ? "--input" : "--rate"}));
    if (invocation.graceText && invocation.command != Command::Verify)
        return failure(say(language, Message::OffAirOptionOnly, {"--grace"}));
    if (invocation.rateText) {
        const std::optional<std::int32_t> rate = text::readWholeNumber(*invocation.rateText);
        if (!rate || *rate < static_cast<std::int32_t>(receiver::kMinRate) ||
            *rate > static_cast<std::int32_t>(receiver::kMaxRate))
            return failure(say(language, Message::BadRate,
                               {*invocation.rateText, std::to_string(receiver::kMinRate),
                                std::to_string(receiver::kMaxRate)}));
        invocation.rate = static_cast<std::uint32_t>(*rate);
    }
    if (invocation.graceText) {
        const std::optional<std::int32_t> grace = text::readWholeNumber(*invocation.graceText);
        if (!grace || *grace < 0 || *grace > 86400)
            return failure(say(language, Message::BadGrace, {*invocation.graceText}));
        invocation.graceSeconds = static_cast<double>(*grace);
    }
    if (invocation.input && invocation.input->empty())
        return failure(say(language, Message::OptionNeedsValue, {"--input"}));
    if (invocation.json && invocation.command != Command::Show &&
        invocation.command != Command::Read && invocation.command != Command::Monitor)
        return failure(say(language, Message::JsonWithShowOnly));
    if (invocation.now && invocation.command != Command::Clock)
        return failure(say(language, Message::NowWithClockOnly));
    if (allowGiven && invocation.command != Command::Listen)
        return failure(say(language, Message::AllowWithListenOnly));
    if (invocation.command != Command::Listen && (invocation.token || invocation.allowLocalUsers))
        return failure(say(language, Message::ListenOptionOnly,
                           {invocation.token ? "--token" : "--allow-local-users"}));
    if (invocation.token && invocation.token->empty())
        return failure(say(language, Message::OptionNeedsValue, {"--token"}));
    if (invocation.command == Command::Listen) {
        const std::optional<platform::ListenAddress> address =
            platform::parseListenAddress(invocation.argument);
        if (!address)
            return failure(say(language, Message::BadListenAddress, {invocation.argument}));
        invocation.listen = *address;
    }
    return {invocation, {}};
}

std::string versionText(std::string_view program) {
    return std::string(program) + " " KEM_VERSION "\n";
}

namespace {

#if defined(_WIN32)
constexpr const char* kWatchEnds = "Ctrl+C or Ctrl+Break";
constexpr const char* kWatchEndsRussian = "Ctrl+C или Ctrl+Break";
#else
constexpr const char* kWatchEnds = "SIGINT or SIGTERM";
constexpr const char* kWatchEndsRussian = "SIGINT или SIGTERM";
#endif

std::string russianUsage(std::string_view program) {
    std::string text = "Вызов: ";
    text += program;
    text += R"( [--verbose] КОМАНДА [АРГУМЕНТ]
Посылает кодеру RDS то же, что кнопки KEM_RDS, через ту же библиотеку и тот же файл настроек.

Команды:
  write        послать кодеру сохранённую конфигурацию (как "Записать"); ничего не сохраняет
  text ТЕКСТ   сделать ТЕКСТ выводимым текстом (не длиннее 64 байт кодовой страницы),
               сохранить его и послать конфигурацию; "text -" читает первую строку
               стандартного ввода
  text --artist ИСПОЛНИТЕЛЬ --title НАЗВАНИЕ [ТЕКСТ]
               то же; ТЕКСТ - "ИСПОЛНИТЕЛЬ - НАЗВАНИЕ", если не задан, и кодеру сообщается,
               где в тексте в эфире стоят исполнитель и название (RT+; UECP и ASCII)
  watch ФАЙЛ   делать то же, что text, с первой строкой ФАЙЛА при каждом его изменении;
               работает до )" +
            std::string(kWatchEndsRussian) + R"(
  watch --split РАЗДЕЛИТЕЛЬ ФАЙЛ
               то же; каждая строка делится по первому РАЗДЕЛИТЕЛЮ (" - ") на исполнителя
               и название, как их посылает text --artist --title
  clock        установить часы кодера по часам компьютера (как "Обновить") в начале
               следующей минуты, чтобы они шли верно до секунды (ожидание не больше
               минуты; сразу, если идёт первая секунда минуты)
  show         показать сохранённую конфигурацию и то, как выводимый текст и PS
               пойдут в эфир (транслитерация по разделу [Text]); show --json - в виде JSON
  preview ТЕКСТ
               показать, как ТЕКСТ и сохранённый PS пойдут в эфир; ничего не посылается
  listen АДРЕС
               принимать строки, которые система автоматизации эфира посылает кодеру RDS,
               по UDP или TCP: АДРЕС - udp://УЗЕЛ:ПОРТ или tcp://УЗЕЛ:ПОРТ (адрес IPv6 в
               квадратных скобках, порт 0 - любой свободный; адрес печатается). Каждая
               строка TEXT=, DPS= или RT= (или пара ARTIST= и TITLE=, как
               "ARTIST - TITLE") делает то же, что text; строки кончаются CR, LF или
               CR LF, в UTF-8 или в кодовой странице. По TCP на каждую строку отвечается:
               + принята, ! неизвестная команда, - неверное значение или строка длиннее
               512 байт; по UDP ответов нет. Пачка из 4 названий посылается сразу, затем
               по одному каждые полсекунды: новое название заменяет ещё ожидающее.
               Название, не дошедшее до кодера, посылается снова, как в watch. Посылать
               может только этот компьютер (127.0.0.0/8, ::1), какой бы адрес ни был
               занят: на 0.0.0.0 без --allow другие отправители не принимаются; этот
               компьютер - откуда пришёл пакет, а не адрес, который в нём написан. По TCP
               - только программы этого пользователя (если нет --allow-local-users), по
               UDP - любого, если нет --token. Прочие отбрасываются (TCP закрывается
               сразу), о них сообщается не чаще раза в минуту и числом. Не больше 4
               клиентов TCP сразу: новый занимает место молчавшего дольше всех; клиент,
               не закончивший строку за 10 с или молчащий 2 минуты, закрывается.
               Работает до
               )" +
            std::string(kWatchEndsRussian) + R"(.
  read         показать, что хранит кодер: конфигурацию, часы, версию ПО и PS в эфире
               сейчас (UECP с Acknowledge=1 или ASCII); read --json - в виде JSON
  diff         сравнить то, что хранит кодер, с сохранённой конфигурацией, как её
               послал бы write; перечислить различия (код завершения 7)
  monitor --input ВХОД
               декодировать RDS сигнала MPX из эфира и печатать, что показывает
               приёмник, по мере изменения: PI, PS, PTY, TP, TA, MS, DI, AF, RadioText
               (A/B), CT, RT+, в конце - число принятых и ошибочных блоков; monitor
               --json - по объекту JSON в строке. ВХОД: файл WAV (16 бит или float,
               первый канал, от 128 кГц), - для 16-битных отсчётов (little-endian, моно)
               со стандартного ввода (нужен --rate: rtl_fm -M fm -s 171k -l 0 -r 171k |
               kem-rds-ctl monitor --input - --rate 171000) или alsa:УСТРОЙСТВО (Linux;
               --rate, без него 192000)
  verify --input ВХОД [--grace С]
               сравнить то, что сохранённая конфигурация выводит в эфир (PI, PS, PTY, TP,
               TA, MS, DI, AF, текст как RadioText, как их готовит библиотека), с
               принятым из ВХОДА; назвать каждое поле, которое отличалось, и как долго
               (код завершения 8, если отличие длилось дольше С секунд, без --grace 5)

Параметры:
  -v, --verbose  сообщать, что послано и сохранено (иначе при успехе ничего не печатается);
                 с listen - ещё каждую принятую строку, сразу
  --json         с show, read и monitor: JSON
  --now          с clock: послать сразу, текущую минуту
  --input ВХОД   с monitor и verify: сигнал из эфира
  --rate N       с monitor и verify: его отсчётов в секунду
  --grace С      с verify: сколько целых секунд поле может отличаться
  --artist ТЕКСТ, --title ТЕКСТ
                 с text: исполнитель и название (метки RT+)
  --split ТЕКСТ  с watch: где каждая строка делится на исполнителя и название
  --encoding КОДИРОВКА
                 с text -, watch и listen: кодировка читаемого текста: utf-8, utf-16le,
                 utf-16be или кодовая страница (windows-1251, cp1251, koi8-r). Без него:
                 метка порядка байтов (BOM) называет кодировку и отбрасывается; без метки
                 UTF-16 узнаётся по нулевым байтам, верный UTF-8 - это UTF-8, прочее - в
                 кодовой странице настроек. Пустая строка, одни пробелы или не текст
                 (двоичный или недописанный файл) не посылаются и не сохраняются
  --allow СЕТЬ
                 с listen: принимать и отправителей из СЕТИ (192.168.1.0/24, 10.1.2.3,
                 2001:db8::/32, ::1/128); можно задать несколько раз
  --allow-local-users
                 с listen: принимать по TCP и программы других пользователей компьютера
  --token ФАЙЛ   с listen: каждая датаграмма начинается строкой TOKEN= и первой строкой
                 ФАЙЛА (файл только этого пользователя, права 0600)
  -h, --help     показать этот текст
  --version      показать версию

Код завершения: 0 выполнено, 1 прочая ошибка, 2 ошибка вызова, 3 порт не открыт,
4 кодер в режиме программирования, 5 ошибка записи в кодер, 6 настройки не сохранены,
7 в кодере другая конфигурация (diff), 8 принятое из эфира поле отличалось дольше
допуска (verify).
)";
    return text;
}

}  // namespace

std::string usageText(std::string_view program, encoder::Language language) {
    if (language == encoder::Language::Russian)
        return russianUsage(program);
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
               where the artist and the title stand in the text on air (RT+; UECP, ASCII)
  watch FILE   do what text does with the first line of FILE each time FILE changes;
               runs until )" +
            std::string(kWatchEnds) + R"(
  watch --split SEPARATOR FILE
               the same, each line split at the first SEPARATOR (" - ") into artist and
               title, as text --artist --title sends them
  clock        set the encoder's clock from the computer's clock (as "Обновить") at the
               next whole minute, so that it is right to the second (at most a minute's
               wait; at once within the first second of a minute)
  show         print the stored configuration and how the output text and the PS go on
               air (transliterated as the [Text] section says); show --json prints it as JSON
  preview TEXT print how TEXT and the stored PS would go on air; nothing is sent
  listen ADDRESS
               take the lines a playout system sends an RDS encoder, over UDP or TCP:
               ADDRESS is udp://HOST:PORT or tcp://HOST:PORT (an IPv6 host in brackets,
               port 0: any free one; the address is printed). Each TEXT=, DPS= or RT= line
               (or an ARTIST= and TITLE= pair, as "ARTIST - TITLE") does what text does;
               lines end in CR, LF or CR LF, in UTF-8 or the code page. Over TCP each line
               is answered: + taken, ! unknown command, - bad value or a line longer
               than 512 bytes; UDP gets no answers. A burst of 4 titles is sent at once,
               then one each half second: a newer title replaces one still waiting. A
               title that does not reach the encoder is sent again as watch sends it.
               Only this machine (127.0.0.0/8, ::1) may send, whatever address is bound:
               bound to 0.0.0.0 without --allow, the door still takes no other sender;
               this machine is where a packet came in, never the address it claims. Over
               TCP only this user's programs of this machine (unless --allow-local-users);
               over UDP any user's, unless --token. Others are dropped (TCP: closed at
               once), reported at most one a minute and a count. At most 4 TCP clients at
               once, a new one taking the place of the one quiet the longest; one that
               does not end a line within 10 s of its start, or sends no line for 2
               minutes, is closed. Runs until
               )" +
            std::string(kWatchEnds) + R"(.
  read         print what the encoder holds: its configuration, clock, firmware version
               and the PS on air now (UECP with Acknowledge=1, or ASCII); read --json
               prints it as JSON
  diff         compare what the encoder holds with the stored configuration as write
               would send it; list the fields that differ (exit status 7)
  monitor --input INPUT
               decode the RDS of an off-air MPX signal and print what a radio shows as it
               changes: PI, PS, PTY, TP, TA, MS, DI, AF, RadioText (A/B), CT, RT+, and the
               blocks received and wrong at the end; monitor --json prints one JSON object
               a line. INPUT: a WAV file (16-bit or float, the first channel, 128 kHz or
               more), - for signed 16-bit little-endian mono samples on standard input
               (--rate needed: rtl_fm -M fm -s 171k -l 0 -r 171k | kem-rds-ctl monitor
               --input - --rate 171000) or alsa:DEVICE (Linux; --rate, 192000 unless given)
  verify --input INPUT [--grace S]
               compare what the stored configuration puts on air (PI, PS, PTY, TP, TA, MS,
               DI, AF, the text as RadioText, as the library prepares them) with what is
               received from INPUT; name each field that differed and for how long (exit
               status 8 when a difference lasted longer than S seconds, 5 unless given)

Options:
  -v, --verbose  say what was sent and stored (nothing is printed on success otherwise);
                 with listen, also each line taken, as it comes
  --json         with show, read and monitor: JSON
  --now          with clock: send at once, the minute as it stands
  --input INPUT  with monitor and verify: the off-air signal
  --rate N       with monitor and verify: its samples a second
  --grace S      with verify: how long a field may differ, in whole seconds
  --artist TEXT, --title TEXT
                 with text: the item's artist and title (RT+ tags)
  --split TEXT   with watch: where each line splits into artist and title
  --encoding NAME
                 with text -, watch and listen: the encoding of the text read: utf-8,
                 utf-16le, utf-16be or a code page (windows-1251, cp1251, koi8-r). Without
                 it a byte-order mark (BOM) names the encoding and is taken off; without
                 one UTF-16 is told by its zero bytes, valid UTF-8 is UTF-8, anything else
                 is in the settings' code page. An empty line, only spaces or what is not
                 text (a binary or half-written file) is neither sent nor stored
  --allow NETWORK
                 with listen: also take senders of NETWORK (192.168.1.0/24, 10.1.2.3,
                 2001:db8::/32, ::1/128); may be given again
  --allow-local-users
                 with listen: also take TCP clients of other users of this machine
  --token FILE   with listen: each datagram starts with the line TOKEN= and the first
                 line of FILE (a file of this user's alone, mode 0600)
  -h, --help     show this text
  --version      print the version

Exit status: 0 done, 1 other failure, 2 usage error, 3 port not opened,
4 encoder in programming mode, 5 a write to the encoder failed, 6 the settings not saved,
7 the encoder holds another configuration (diff), 8 a field received off air differed
longer than the grace (verify).
)";
    return text;
}

}  // namespace kem::ctl
