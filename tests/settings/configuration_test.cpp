// "Записать" as calls into the encoder library: the exact sequence against a recording
// stand-in.
#include <gtest/gtest.h>

#include "configuration_write.h"
#include "recording_library.h"
#include "settings_io.h"
#include "station.h"
#include "whole_number.h"

namespace {

using kem::encoder::PortStatus;
using kem::settings::Configuration;
using kem::test::RecordingLibrary;
using Calls = std::vector<std::string>;

constexpr const char* kCodePage = "CP1252";

// A window as the operator leaves it after typing: every field filled.
Configuration typedWindow() {
    Configuration c;
    c.port = U"/dev/ttyUSB0";
    c.programmeServiceName = U"KEM FM  ";
    c.programmeIdentification = U"C201";
    c.fragments = {U"HELLOWOR", U"LD", U"", U"", U"", U"", U"", U""};
    c.flags = {true, false, true, true, false, false, true};
    c.programmeTypeIndex = 10;
    c.af = {U"876", U"980", U"1079"};
    c.switchTime = U"7 ";
    c.symbolCount = U"3";
    c.wordMode = false;
    c.automaticClock = true;
    c.outputMonitor = false;
    return c;
}

const Calls kPairs = {"RDSWrByte 61", "RDSWrByte 1", "RDSWrByte 62", "RDSWrByte 0",
                      "RDSWrByte 63", "RDSWrByte 1", "RDSWrByte 64", "RDSWrByte 10",
                      "RDSWrByte 65", "RDSWrByte 1", "RDSWrByte 66", "RDSWrByte 0",
                      "RDSWrByte 67", "RDSWrByte 0", "RDSWrByte 68", "RDSWrByte 1",
                      "RDSWrByte 58", "RDSWrByte 7", "RDSWrByte 59", "RDSWrByte 3"};

const Calls kSave = {"SaveStIniFile 4 \"HELLOWORLD\"",
                     "SaveStIniFile 1 \"/dev/ttyUSB0\"",
                     "SaveStIniFile 2 \"KEM FM  \"",
                     "SaveStIniFile 3 \"C201\"",
                     "SaveInIniFile 1 1",
                     "SaveInIniFile 2 0",
                     "SaveInIniFile 3 1",
                     "SaveInIniFile 4 1",
                     "SaveInIniFile 5 0",
                     "SaveInIniFile 6 0",
                     "SaveInIniFile 7 1",
                     "SaveInIniFile 8 10",
                     "SaveInIniFile 9 876",
                     "SaveInIniFile 10 980",
                     "SaveInIniFile 11 1079",
                     "SaveInIniFile 16 1",
                     "SaveInIniFile 13 7",
                     "SaveInIniFile 14 3",
                     "SaveInIniFile 15 0",
                     "SaveInIniFile 17 0"};

Calls concat(std::initializer_list<Calls> parts) {
    Calls all;
    for (const Calls& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

struct Press {
    Calls calls;
    std::vector<std::string> messages;
    std::vector<std::string> errors;  // error boxes
    std::string error;                // the error raised
};

Press press(RecordingLibrary& library, const Configuration& c) {
    Press run;
    try {
        const kem::encoder::Notices notices{[&](const std::string& m) {
                                                run.messages.push_back(m);
                                                library.calls.push_back("(message)");
                                            },
                                            [&](const std::string& m) {
                                                run.errors.push_back(m);
                                                library.calls.push_back("(error)");
                                            }};
        kem::settings::writeAndSaveConfiguration(library, c, kCodePage, notices);
    } catch (const kem::ConversionError& error) {
        run.error = error.what();
    }
    run.calls = library.take();
    return run;
}

TEST(SaveConfiguration, SendsEverythingInOneConnectionThenStoresEveryField) {
    RecordingLibrary library;
    const Press run = press(library, typedWindow());
    EXPECT_EQ(run.calls,
              concat({{"OpenPortRDS -> 2"},
                      kPairs,
                      {"StrOutRDS \"HELLOWORLD\"", "VaroLine \"<HELLOWORLD>\"", "RDSWrByte 60",
                       "VaroAF 3 1 105 204", "VaroPI 0xC201", "ClosePortRDS"},
                      kSave}));
    EXPECT_TRUE(run.messages.empty());
    EXPECT_TRUE(run.errors.empty());
}

TEST(SaveConfiguration, FailedOpenShowsItsMessageSendsNothingAndStillSaves) {
    const std::vector<std::pair<PortStatus, std::string>> cases = {
        {PortStatus::NotOpened, "Ошибка открытия порта"},
        {PortStatus::Programming, "Ошибка. Установлен режим программировая!"}};
    for (const auto& [status, message] : cases) {
        RecordingLibrary library;
        library.openResult = status;
        const Press run = press(library, typedWindow());
        EXPECT_EQ(run.calls, concat({{"OpenPortRDS -> " + std::to_string(static_cast<int>(status)),
                                      "(message)", "ClosePortRDS"},
                                     kSave}));
        EXPECT_EQ(run.messages, std::vector<std::string>{message});
    }
}

// Failed writes change no call: the error box of each failed half follows it, the encoder's
// after the port is closed, the settings' after the last key.
TEST(SaveConfiguration, EachFailedHalfShowsOneErrorBoxAfterIt) {
    struct Case {
        const char* name;
        PortStatus openResult;
        bool writesFail;
        bool savesFail;
        Calls expected;
        std::vector<std::string> errors;
    };
    const Calls connection =
        concat({{"OpenPortRDS -> 2"},
                kPairs,
                {"StrOutRDS \"HELLOWORLD\"", "VaroLine \"<HELLOWORLD>\"", "RDSWrByte 60",
                 "VaroAF 3 1 105 204", "VaroPI 0xC201", "ClosePortRDS"}});
    // A failed save ends the save at the key that failed.
    const Calls firstSaveOnly = {kSave.front()};
    const std::string encoderError = "Ошибка записи в кодер";
    const std::string settingsError = "Ошибка записи файла настроек";
    const Case cases[] = {
        {"writes fail",
         PortStatus::Open,
         true,
         false,
         concat({connection, {"(error)"}, kSave}),
         {encoderError}},
        {"saves fail",
         PortStatus::Open,
         false,
         true,
         concat({connection, firstSaveOnly, {"(error)"}}),
         {settingsError}},
        {"both fail",
         PortStatus::Open,
         true,
         true,
         concat({connection, {"(error)"}, firstSaveOnly, {"(error)"}}),
         {encoderError, settingsError}},
        {"port won't open and saves fail",
         PortStatus::NotOpened,
         true,
         true,
         concat({{"OpenPortRDS -> 0", "(message)", "ClosePortRDS"}, firstSaveOnly, {"(error)"}}),
         {settingsError}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingLibrary library;
        library.openResult = c.openResult;
        library.writeResult = c.writesFail ? -2 : 0;
        library.saveResult = c.savesFail ? -1 : 0;
        const Press run = press(library, typedWindow());
        EXPECT_EQ(run.calls, c.expected);
        EXPECT_EQ(run.errors, c.errors);
    }
}

// A title to a library with only the 15 functions (no VaroPS, no VaroRTPlus): the text and the
// on-air command alone, whatever the station holds; a failed write shows the encoder's error
// box after the close.
TEST(TitleWrite, SendsTheTextAloneInItsOwnConnection) {
    for (const bool writesFail : {false, true}) {
        SCOPED_TRACE(writesFail ? "writes fail" : "writes succeed");
        RecordingLibrary library;
        library.writeResult = writesFail ? -2 : 0;
        std::vector<std::string> errors;
        const kem::encoder::Notices notices{
            [&](const std::string&) { library.calls.push_back("(message)"); },
            [&](const std::string& m) {
                errors.push_back(m);
                library.calls.push_back("(error)");
            }};
        const kem::encoder::ConnectionOutcome outcome = kem::encoder::writeTitleToEncoder(
            library, kem::encoder::stationFromFields(typedWindow(), kCodePage), notices);
        Calls expected = {"OpenPortRDS -> 2", "StrOutRDS \"HELLOWORLD\"",
                          "VaroLine \"<HELLOWORLD>\"", "RDSWrByte 60", "ClosePortRDS"};
        if (writesFail)
            expected.push_back("(error)");
        EXPECT_EQ(library.take(), expected);
        EXPECT_EQ(outcome, writesFail ? kem::encoder::ConnectionOutcome::WriteFailed
                                      : kem::encoder::ConnectionOutcome::Sent);
        EXPECT_EQ(errors.size(), writesFail ? 1u : 0u);
    }
}

// The fields' values as they go out: AF count and codes, programme type, pacing.
TEST(SaveConfiguration, ValuesAsTheyAreSent) {
    struct Case {
        const char* name;
        std::function<void(Configuration&)> change;
        std::string expected;  // the one call that shows it
    };
    const Case cases[] = {
        {"one AF",
         [](Configuration& c) {
             c.af = {U"1015", U"", U""};
         },
         "VaroAF 1 140 224 224"},
        {"no AF",
         [](Configuration& c) {
             c.af = {U"", U"", U""};
         },
         "VaroAF 0 224 224 224"},
        {"AF after an empty field is not sent",
         [](Configuration& c) {
             c.af = {U"1015", U"", U"980"};
         },
         "VaroAF 1 140 224 224"},
        {"AF outside the band from the file is left out",
         [](Configuration& c) {
             c.af = {U"500", U"1015", U""};
         },
         "VaroAF 1 140 224 224"},
        {"no programme type sends 0", [](Configuration& c) { c.programmeTypeIndex = -1; },
         "RDSWrByte 64|RDSWrByte 0"},
        {"unfilled switch time sends 5", [](Configuration& c) { c.switchTime = U"  "; },
         "RDSWrByte 58|RDSWrByte 5"},
        {"unfilled count sends 6", [](Configuration& c) { c.symbolCount = U" "; },
         "RDSWrByte 59|RDSWrByte 6"},
        {"empty output text", [](Configuration& c) { c.fragments = {}; }, "VaroLine \"<>\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Configuration configuration = typedWindow();
        c.change(configuration);
        RecordingLibrary library;
        const Press run = press(library, configuration);
        const std::string joined = [&] {
            std::string all;
            for (const std::string& call : run.calls)
                all += call + "|";
            return all;
        }();
        EXPECT_NE(joined.find(c.expected + "|"), std::string::npos) << joined;
    }
}

TEST(SaveConfiguration, ProgrammeIdentificationReadsAsHexadecimal) {
    const std::pair<const char*, std::uint16_t> cases[] = {
        {"C201", 0xC201}, {"    ", 0},      {"12G4", 0x12},   {"0X1F", 0x1F}, {"12  ", 0x12},
        {"c2a1", 0xC2A1}, {" -1 ", 0xFFFF}, {"+A  ", 0xA},    {"0x  ", 0},    {"0XG1", 0},
        {"\t\n7", 7},     {"ZZZZ", 0},      {"-0X2", 0xFFFE},
    };
    for (const auto& [text, value] : cases)
        EXPECT_EQ(kem::encoder::programmeIdentificationValue(text), value) << text;
}

// A five-digit AF value written by a load reads back as no number: the handler stops after
// closing the port, and nothing is saved.
TEST(SaveConfiguration, ConversionErrorClosesThePortAndSkipsTheSave) {
    Configuration c = typedWindow();
    c.af = {U"101.5", U"", U""};
    RecordingLibrary library;
    const Press run = press(library, c);
    EXPECT_EQ(run.error, "''101.5'' is not a valid integer value");
    EXPECT_EQ(run.calls, concat({{"OpenPortRDS -> 2"},
                                 kPairs,
                                 {"StrOutRDS \"HELLOWORLD\"", "VaroLine \"<HELLOWORLD>\"",
                                  "RDSWrByte 60", "ClosePortRDS"}}));
}

// Behind an empty field the connection never reads the bad value, so the save meets it:
// the keys stored before it stay stored.
TEST(SaveConfiguration, ConversionErrorInTheSaveKeepsTheKeysStoredBeforeIt) {
    Configuration c = typedWindow();
    c.af = {U"", U"101.5", U""};
    RecordingLibrary library;
    library.openResult = PortStatus::NotOpened;
    const Press run = press(library, c);
    EXPECT_EQ(run.error, "''101.5'' is not a valid integer value");
    const Calls expected = concat({{"OpenPortRDS -> 0", "(message)", "ClosePortRDS"},
                                   Calls(kSave.begin(), kSave.begin() + 12),
                                   {"SaveInIniFile 9 224"}});
    EXPECT_EQ(run.calls, expected);
}

TEST(SaveConfiguration, OutputTextGoesOutInTheCodePage) {
    Configuration c = typedWindow();
    c.fragments = {U"CAF\u00C9 \u20AC", U"", U"", U"", U"", U"", U"", U""};
    RecordingLibrary library;
    const Press run = press(library, c);
    EXPECT_NE(std::find(run.calls.begin(), run.calls.end(), "StrOutRDS \"CAF\xC9 \x80\""),
              run.calls.end());
}

}  // namespace
