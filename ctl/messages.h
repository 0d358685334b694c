// Every line kem-rds-ctl writes for a person, in English and in Russian: the language is chosen
// once, from the locale (language.h), so that a run speaks one language throughout. The Russian
// lines the window shows too ("Ошибка открытия порта") stand at the start of their lines.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include "incoming_text.h"
#include "open_failure.h"
#include "title_resend.h"

namespace kem::ctl {

using encoder::Language;

enum class Message {
    PortNotOpened,              // port
    ProgrammingMode,            // port
    WriteFailed,                // port
    AfUnsendable,               // what, settings path
    SentConfiguration,          // port
    SentTitle,                  // port
    LibraryOutdated,            // library file
    SettingsMissing,            // settings path
    PiNotFourHexDigits,         // PI, settings path
    EmptyText,                  //
    TextCut,                    // bytes, code page, kept bytes
    OnAirCut,                   // limit, text on air, the cut part, its characters
    LeftOut,                    // the characters left out
    PreviewNeedsLibrary,        // library file
    PreviewText,                // text on air
    PreviewPs,                  // PS on air
    PreviewCut,                 // the cut part
    SaveFailed,                 // settings path
    StoredText,                 // text
    ClockSet,                   // hour, minute, offset
    WaitingForMinute,           // seconds
    StoppedBeforeMinute,        //
    UsageError,                 // the error
    UnknownOption,              // option
    NoCommand,                  //
    UnknownCommand,             // command
    NeedsText,                  // command
    NeedsFile,                  // command
    UnexpectedArgument,         // argument
    JsonWithShowOnly,           //
    NeedsInput,                 // command
    OffAirOptionOnly,           // option
    BadRate,                    // value, lowest, highest
    BadGrace,                   // value
    OffAirDiffered,             // field, on air, received, seconds, from
    OffAirDifferedWithinGrace,  // the same
    OffAirFirstRight,           // fields with seconds
    OffAirNeverRight,           // fields
    NowWithClockOnly,           //
    OptionNeedsValue,           // option
    ItemWithTextOnly,           //
    SplitWithWatchOnly,         //
    NeedsAddress,               // command
    BadListenAddress,           // text
    AllowNeedsNetwork,          //
    BadNetwork,                 // text
    AllowWithListenOnly,        //
    Listening,                  // address
    CannotListen,               // address, why
    RefusedSender,              // address
    RefusedForgedSource,        // address
    RefusedOtherUser,           // address
    RefusedWithoutToken,        // address
    ClosedForRoom,              // address
    ClosedSlowLine,             // address, seconds
    ClosedIdle,                 // address, seconds
    RefusedSummary,             // count, seconds
    ClosedSummary,              // count, seconds
    UdpWithoutToken,            //
    TokenFileProblem,           // path, why
    ListenOptionOnly,           // option
    TakenLine,                  // sender, line, answer
    LineTooLong,                // sender, bytes
    WatchCannotWatchFolder,     // path, folder, cause
    WatchUnreadable,            // path, cause
    WatchReadableAgain,         // path
    ReadsNotOffered,            // library file
    ProtocolAsksNothing,        // protocol
    EncoderSilent,              // port
    ReadNothingToCompare,       //
    FieldDiffers,               // field, stored, encoder
    ConfigurationSame,          // port
    UnknownEncoding,            // name
    EncodingWithTitlesOnly,     //
    TitleRefused,               // where from, why (one of the three below)
    RefusedEmpty,               //
    RefusedBlank,               //
    RefusedNotText,             //
    StandardInput,              //
};

// The message in `language` with each "{}" replaced by the next of `arguments`.
[[nodiscard]] std::string say(Language language, Message message,
                              std::initializer_list<std::string_view> arguments = {});

// Why a title file can't be watched or read, in `language`: the watch's own causes are
// translated, the system's words kept as they are.
[[nodiscard]] std::string watchCause(Language language, std::string_view cause);

// Why a title from outside was refused, in `language`: "not text", "empty line", ...
[[nodiscard]] std::string refusalText(Language language, encoder::IncomingOutcome outcome);

// The line the watch writes about the title file.
[[nodiscard]] std::string watchReportText(Language language, const WatchReport& report);

}  // namespace kem::ctl
