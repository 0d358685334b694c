// Start-up decisions of the window against a recording stand-in for the library.
#include <QCoreApplication>
#include <gtest/gtest.h>

#include "mainform.h"
#include "recording_dialogs.h"
#include "recording_library.h"

namespace {

using kem::test::RecordingDialogs;
using kem::test::RecordingLibrary;

struct StartupCase {
    const char* name;
    std::int32_t version;
    std::uint8_t iniFile;
    std::vector<std::pair<QString, bool>> boxes;  // text, waited for the user
    bool endRequested;
};

TEST(Startup, ChecksVersionAndSettingsFileThenLoads) {
    const QString update = QStringLiteral("Обновите DLL!");
    const QString noFile = QStringLiteral("Не найден файл инициализации!");
    const StartupCase cases[] = {
        {"all well", 172, 1, {}, false},
        {"newer library", 400, 7, {}, false},
        {"old library", 171, 1, {{update, true}}, true},
        {"no settings file", 172, 0, {{noFile, true}}, true},
        // The version message waits; the second box comes while the end is pending.
        {"both fail", 171, 0, {{update, true}, {noFile, false}}, true},
    };
    for (const StartupCase& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingLibrary library;
        library.version = c.version;
        library.iniFile = c.iniFile;
        RecordingDialogs dialogs;
        kem::app::TMainForm form(library, dialogs);
        ASSERT_EQ(dialogs.boxes.size(), c.boxes.size());
        for (std::size_t i = 0; i < c.boxes.size(); ++i) {
            EXPECT_FALSE(dialogs.boxes[i].error);
            EXPECT_EQ(dialogs.boxes[i].text, c.boxes[i].first);
            EXPECT_EQ(dialogs.boxes[i].waited, c.boxes[i].second);
        }
        EXPECT_EQ(form.endRequested(), c.endRequested);
        const std::vector<std::string> calls = library.take();
        ASSERT_GE(calls.size(), 2u);
        EXPECT_EQ(calls[0], "VerVerif");
        EXPECT_EQ(calls[1], "RDSIniFile");
        // Whatever the checks said, the load of the settings runs, and stores nothing but the
        // defaults of an empty output text.
        EXPECT_EQ(calls[2], "ReadStIniFile 1");
        EXPECT_NE(std::find(calls.begin(), calls.end(), "ReadDigIniFile 17"), calls.end());
        // A requested end reaches the application through its event loop.
        QCoreApplication::removePostedEvents(QCoreApplication::instance());
    }
}

TEST(Startup, AnErrorInAHandlerIsShownAndTheWindowGoesOn) {
    RecordingLibrary library;
    RecordingDialogs dialogs;
    kem::app::TMainForm form(library, dialogs);
    bool before = false;
    form.dispatch([&] {
        before = true;
        throw std::runtime_error("Broken");
    });
    EXPECT_TRUE(before) << "what the handler did before the error stays done";
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_TRUE(dialogs.boxes[0].error);
    EXPECT_EQ(dialogs.boxes[0].text, "Broken");
    form.dispatch([] { throw 42; });
    ASSERT_EQ(dialogs.boxes.size(), 2u);
    EXPECT_EQ(dialogs.boxes[1].text, "") << "an object that isn't an error has an empty message";
}

}  // namespace
