#include "messages.h"

#include <array>

namespace kem::ctl {
namespace {

struct Texts {
    Message message;
    std::string_view english;
    std::string_view russian;
};

constexpr auto kTexts = std::to_array<Texts>({
    {Message::PortNotOpened, "the port could not be opened: {}", "Ошибка открытия порта: {}"},
    {Message::ProgrammingMode, "the encoder is in programming mode ({})",
     "Ошибка. Установлен режим программировая! ({})"},
    {Message::WriteFailed, "a write to the encoder on {} failed", "Ошибка записи в кодер ({})"},
    {Message::AfUnsendable, "a stored alternative frequency can't be sent: {} ({})",
     "сохранённую альтернативную частоту нельзя отправить: {} ({})"},
    {Message::SentConfiguration, "Sent the configuration to {}", "Конфигурация отправлена на {}"},
    {Message::SentTitle, "Sent the text to {}", "Текст отправлен на {}"},
    {Message::LibraryOutdated, "the encoder library {} is older than this program",
     "Обновите DLL! ({} старше этой программы)"},
    {Message::SettingsMissing, "no settings file at {}", "Не найден файл инициализации! {}"},
    {Message::PiNotFourHexDigits,
     "the stored PI \"{}\" is not four hexadecimal digits; nothing sent ({})",
     "сохранённый PI \"{}\" - не четыре шестнадцатеричные цифры; ничего не отправлено ({})"},
    {Message::EmptyText, "the text is empty; nothing sent", "текст пуст; ничего не отправлено"},
    {Message::TextCut, "warning: the text is {} bytes in {}; only the first {} are kept",
     "внимание: текст занимает {} байт в {}; остаются только первые {}"},
    {Message::OnAirCut,
     "warning: in the RDS character set the text is longer than {}; on air: \"{}\"; cut: \"{}\" "
     "({} characters)",
     "внимание: в наборе символов RDS текст длиннее {}; в эфир: \"{}\"; не войдёт: \"{}\" "
     "({} симв.)"},
    {Message::LeftOut,
     "warning: no form on air in the RDS character set, left out of the text: \"{}\"",
     "внимание: нет в наборе символов RDS, пропущено в тексте: \"{}\""},
    {Message::PreviewNeedsLibrary,
     "the encoder library {} is older than 177 and can't say what goes on air",
     "библиотека кодера {} старше 177 и не может сказать, что пойдёт в эфир"},
    {Message::PreviewText, "Text on air: \"{}\"", "Текст в эфире: \"{}\""},
    {Message::PreviewPs, "PS on air: \"{}\"", "PS в эфире: \"{}\""},
    {Message::PreviewCut, "Cut: \"{}\"", "Не войдёт: \"{}\""},
    {Message::SaveFailed, "the settings file {} could not be saved",
     "не удалось сохранить файл настроек {}"},
    {Message::StoredText, "Stored the output text \"{}\"", "Сохранён выходной текст \"{}\""},
    {Message::ClockSet, "Set the encoder's clock: {}:{} UTC, offset {} half hours",
     "Часы кодера установлены: {}:{} UTC, смещение {} получасов"},
    {Message::WaitingForMinute, "Waiting {} s for the next whole minute",
     "Ожидание начала следующей минуты: {} с"},
    {Message::StoppedBeforeMinute, "stopped before the minute came; nothing sent",
     "остановлено до начала минуты; ничего не отправлено"},
    {Message::UsageError, "{} (kem-rds-ctl --help lists the commands)",
     "{} (kem-rds-ctl --help перечисляет команды)"},
    {Message::UnknownOption, "unknown option '{}'", "неизвестный параметр '{}'"},
    {Message::NoCommand, "no command given", "не задана команда"},
    {Message::UnknownCommand, "unknown command '{}'", "неизвестная команда '{}'"},
    {Message::NeedsText, "{} needs a text (or - for standard input)",
     "команде {} нужен текст (или - для стандартного ввода)"},
    {Message::NeedsFile, "{} needs a file", "команде {} нужен файл"},
    {Message::UnexpectedArgument, "unexpected argument '{}'", "лишний аргумент '{}'"},
    {Message::JsonWithShowOnly, "--json goes with show, read and monitor only",
     "--json только с командами show, read и monitor"},
    {Message::NeedsInput, "{} needs --input WAV, - or alsa:DEVICE",
     "команде {} нужен --input WAV, - или alsa:УСТРОЙСТВО"},
    {Message::OffAirOptionOnly, "{} goes with monitor and verify only",
     "{} только с командами monitor и verify"},
    {Message::BadRate, "--rate wants samples a second: '{}' is not within {} to {}",
     "--rate - отсчётов в секунду: '{}' не в пределах от {} до {}"},
    {Message::BadGrace, "--grace wants whole seconds, not '{}'",
     "--grace - целое число секунд, а не '{}'"},
    {Message::OffAirDiffered, "{}: on air {}, received {}, for {} s from {} s",
     "{}: в эфире {}, принято {}, {} с начиная с {} с"},
    {Message::OffAirDifferedWithinGrace,
     "{}: on air {}, received {}, for {} s from {} s (within grace)",
     "{}: в эфире {}, принято {}, {} с начиная с {} с (в пределах допуска)"},
    {Message::OffAirFirstRight, "first right on air, seconds from the input's first sample: {}",
     "впервые верно в эфире, секунд от первого отсчёта входа: {}"},
    {Message::OffAirNeverRight, "never right on air: {}", "ни разу не верно в эфире: {}"},
    {Message::NowWithClockOnly, "--now goes with clock only", "--now только с командой clock"},
    {Message::OptionNeedsValue, "{} needs a value", "параметру {} нужно значение"},
    {Message::ItemWithTextOnly, "--artist and --title go with text only",
     "--artist и --title только с командой text"},
    {Message::SplitWithWatchOnly, "--split goes with watch only",
     "--split только с командой watch"},
    {Message::NeedsAddress, "{} needs an address: udp://HOST:PORT or tcp://HOST:PORT",
     "команде {} нужен адрес: udp://УЗЕЛ:ПОРТ или tcp://УЗЕЛ:ПОРТ"},
    {Message::BadListenAddress,
     "'{}' is no address to listen on: udp://HOST:PORT or tcp://HOST:PORT (an IPv6 host in "
     "brackets)",
     "'{}' - не адрес для приёма: udp://УЗЕЛ:ПОРТ или tcp://УЗЕЛ:ПОРТ (адрес IPv6 в "
     "квадратных скобках)"},
    {Message::AllowNeedsNetwork, "--allow needs a network, such as 192.168.1.0/24",
     "параметру --allow нужна сеть, например 192.168.1.0/24"},
    {Message::BadNetwork,
     "--allow wants a network such as 192.168.1.0/24, 10.1.2.3 or ::1/128, not '{}'",
     "--allow ждёт сеть вида 192.168.1.0/24, 10.1.2.3 или ::1/128, а не '{}'"},
    {Message::AllowWithListenOnly, "--allow goes with listen only",
     "--allow только с командой listen"},
    {Message::Listening, "Listening on {}", "Приём строк на {}"},
    {Message::CannotListen, "cannot listen on {}: {}", "не удалось начать приём на {}: {}"},
    {Message::RefusedSender, "refused {}: not an allowed sender (--allow adds networks)",
     "отклонён {}: отправитель не разрешён (--allow добавляет сети)"},
    {Message::RefusedForgedSource,
     "refused {}: its source can't be true (an IPv4 or loopback address from outside)",
     "отклонён {}: адрес отправителя ложный (IPv4 или петлевой адрес извне)"},
    {Message::RefusedOtherUser,
     "refused {}: a program of another user of this machine (--allow-local-users lets them in)",
     "отклонён {}: программа другого пользователя этого компьютера (--allow-local-users "
     "разрешает)"},
    {Message::RefusedWithoutToken, "refused a datagram from {}: it does not start with the token",
     "отклонена датаграмма с {}: она не начинается с ключа"},
    {Message::ClosedForRoom, "all places taken; closed {}, the one quiet the longest",
     "все места заняты; закрыто подключение {}, молчавшее дольше всех"},
    {Message::ClosedSlowLine, "closed {}: a line not ended within {} s of its first byte",
     "закрыто подключение {}: строка не закончена за {} с"},
    {Message::ClosedIdle, "closed {}: no line for {} s", "закрыто подключение {}: нет строк {} с"},
    {Message::RefusedSummary, "refused {} more in the last {} s", "отклонено ещё {} за {} с"},
    {Message::ClosedSummary, "closed {} more connections in the last {} s",
     "закрыто ещё {} подключений за {} с"},
    {Message::UdpWithoutToken,
     "over UDP without --token, a program of any user of this machine may send titles",
     "по UDP без --token названия может посылать программа любого пользователя этого "
     "компьютера"},
    {Message::TokenFileProblem, "cannot use the token file {}: {}", "файл ключа {} не годится: {}"},
    {Message::ListenOptionOnly, "{} goes with listen only", "{} только с командой listen"},
    {Message::TakenLine, "From {}: \"{}\", answered {}", "От {}: \"{}\", ответ {}"},
    {Message::LineTooLong, "From {}: a line longer than {} bytes, answered -",
     "От {}: строка длиннее {} байт, ответ -"},
    {Message::WatchCannotWatchFolder, "{}: cannot watch the folder {}: {}; looking again",
     "{}: не удаётся следить за папкой {}: {}; пробую снова"},
    {Message::WatchUnreadable, "{}: {}; watching for it", "{}: {}; жду его"},
    {Message::WatchReadableAgain, "{}: readable again", "{}: снова читается"},
    {Message::ReadsNotOffered, "the encoder library {} can't read the encoder (older than 176)",
     "библиотека кодера {} не умеет читать из кодера (она старше 176)"},
    {Message::ProtocolAsksNothing,
     "the encoder's protocol ({}) answers no question: set Protocol=UECP with Acknowledge=1, "
     "or Protocol=ASCII",
     "протокол кодера ({}) не отвечает на вопросы: нужен Protocol=UECP с Acknowledge=1 "
     "или Protocol=ASCII"},
    {Message::EncoderSilent, "the encoder on {} did not answer", "кодер на {} не ответил"},
    {Message::ReadNothingToCompare, "the encoder answered no field that the settings hold",
     "кодер не сообщил ни одного поля из тех, что есть в настройках"},
    {Message::FieldDiffers, "{}: stored {}, in the encoder {}", "{}: в настройках {}, в кодере {}"},
    {Message::ConfigurationSame, "The encoder on {} holds the stored configuration",
     "Кодер на {} хранит сохранённую конфигурацию"},
    {Message::UnknownEncoding,
     "unknown encoding '{}': utf-8, utf-16le, utf-16be or a code page such as windows-1251",
     "неизвестная кодировка '{}': utf-8, utf-16le, utf-16be или кодовая страница, например "
     "windows-1251"},
    {Message::EncodingWithTitlesOnly, "--encoding goes with text, watch and listen only",
     "--encoding только с командами text, watch и listen"},
    {Message::TitleRefused, "{}: {}; nothing sent, the title on air stays",
     "{}: {}; ничего не отправлено, в эфире прежнее название"},
    {Message::RefusedEmpty, "empty line", "пустая строка"},
    {Message::RefusedBlank, "only spaces", "одни пробелы"},
    {Message::RefusedNotText, "not text", "не текст"},
    {Message::StandardInput, "standard input", "стандартный ввод"},
});

// The watch's own causes (title_file_*.cpp) in Russian; a folder's name starts the last two.
struct Cause {
    std::string_view english;
    std::string_view russian;
};
constexpr std::array<Cause, 6> kCauses{{
    {"a link that belongs to another user, not followed",
     "ссылка другого пользователя, по ней не перехожу"},
    {"a link (reparse point), not followed",
     "ссылка (точка повторной обработки), по ней не перехожу"},
    {"not a regular file", "не обычный файл"},
    {"has other names (hard links), not read in a shared folder",
     "у файла есть другие имена (жёсткие ссылки), в общей папке не читается"},
    {"belongs to another user and lies in a folder every user may write",
     "принадлежит другому пользователю и лежит в папке, куда может писать любой"},
    {"No such file or directory", "нет такого файла или папки"},
}};
constexpr std::array<Cause, 2> kFolderCauses{{
    {" may be written by every user and has no sticky bit: anyone could put another file in the "
     "title's place",
     ": в неё может писать любой пользователь, а бита sticky у неё нет: кто угодно может "
     "подложить другой файл на место файла названия"},
    {" may be written by every user, who may also delete any file in it: anyone could put "
     "another file in the title's place",
     ": в неё может писать любой пользователь, и удалять в ней любой файл: кто угодно может "
     "подложить другой файл на место файла названия"},
}};

}  // namespace

std::string say(Language language, Message message,
                std::initializer_list<std::string_view> arguments) {
    std::string_view pattern;
    for (const Texts& texts : kTexts) {
        if (texts.message == message)
            pattern = language == Language::Russian ? texts.russian : texts.english;
    }
    std::string out;
    const auto* next = arguments.begin();
    for (std::size_t at = 0; at < pattern.size(); ++at) {
        if (pattern.compare(at, 2, "{}") == 0 && next != arguments.end()) {
            out += *next++;
            ++at;
        } else {
            out += pattern[at];
        }
    }
    return out;
}

std::string watchCause(Language language, std::string_view cause) {
    if (language != Language::Russian)
        return std::string(cause);
    for (const Cause& known : kCauses) {
        if (cause == known.english)
            return std::string(known.russian);
    }
    for (const Cause& known : kFolderCauses) {
        if (cause.ends_with(known.english)) {
            return "папка " + std::string(cause.substr(0, cause.size() - known.english.size())) +
                   std::string(known.russian);
        }
    }
    return std::string(cause);
}

std::string refusalText(Language language, encoder::IncomingOutcome outcome) {
    switch (outcome) {
        case encoder::IncomingOutcome::Empty:
            return say(language, Message::RefusedEmpty);
        case encoder::IncomingOutcome::Blank:
            return say(language, Message::RefusedBlank);
        case encoder::IncomingOutcome::NotText:
        case encoder::IncomingOutcome::Taken:
            break;
    }
    return say(language, Message::RefusedNotText);
}

std::string watchReportText(Language language, const WatchReport& report) {
    const std::string cause = watchCause(language, report.cause);
    switch (report.kind) {
        case WatchReport::Kind::Refused:
            return say(language, Message::TitleRefused,
                       {report.path, refusalText(language, report.refused)});
        case WatchReport::Kind::CannotWatchFolder:
            return say(language, Message::WatchCannotWatchFolder,
                       {report.path, report.folder, cause});
        case WatchReport::Kind::Unreadable:
            return say(language, Message::WatchUnreadable, {report.path, cause});
        case WatchReport::Kind::ReadableAgain:
            break;
    }
    return say(language, Message::WatchReadableAgain, {report.path});
}

}  // namespace kem::ctl
