// What the operator is told when a write fails: the encoder dies in the middle of "Записать" or
// "Обновить", the settings can't be written, or both at once. The real window over the real
// library and the emulator; the emulator is killed at an exact write, and the settings file is
// made unwritable from the press's first save on by a file-size limit, as on a full disk (the
// read-only folder, which needs another user, is in settings_file_faults_test.cpp).
#include <signal.h>
#include <sys/resource.h>

#include <optional>
#include <string>
#include <vector>

#include <QPushButton>

#include "completing_combo_box.h"
#include "emulator_process.h"
#include "forwarding_library.h"
#include "mask_edit.h"
#include "rds_dll.h"
#include "save_driver_configurations.h"
#include "window_fixture.h"

namespace {

using kem::app::TMainForm;
using kem::test::EmulatorProcess;

const QString kEncoderWriteError = QStringLiteral("Ошибка записи в кодер");
const QString kSettingsWriteError = QStringLiteral("Ошибка записи файла настроек");

// Writes beyond a few bytes fail in this process while it lives (SIGXFSZ ignored, so the write
// returns an error instead of ending the process), as on a full disk.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        previousHandler_ = ::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &previous_);
        const rlimit limited{bytes, previous_.rlim_max};
        ::setrlimit(RLIMIT_FSIZE, &limited);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &previous_);
        ::signal(SIGXFSZ, previousHandler_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit previous_{};
    sighandler_t previousHandler_;
};

enum class Button { Write, Update };

struct FailureCase {
    const char* name;
    Button button;
    std::optional<int> killBeforeWrite;  // the emulator is killed before this write (0 = first)
    bool settingsUnwritable;
    std::vector<QString> boxes;  // error boxes, in order
};

void PrintTo(const FailureCase& c, std::ostream* os) {
    *os << c.name;
}

// "Записать" makes 24 writes: ten pairs, the text, command 60, the AF list, the PI.
const FailureCase kFailureCases[] = {
    {"WriteSucceeds", Button::Write, std::nullopt, false, {}},
    {"WriteEncoderDiesAtTheFirstFlag", Button::Write, 0, false, {kEncoderWriteError}},
    {"WriteEncoderDiesBeforeTheText", Button::Write, 20, false, {kEncoderWriteError}},
    {"WriteEncoderDiesBeforeTheProgrammeId", Button::Write, 23, false, {kEncoderWriteError}},
    {"WriteSettingsUnwritable", Button::Write, std::nullopt, true, {kSettingsWriteError}},
    {"WriteBothFail", Button::Write, 5, true, {kEncoderWriteError, kSettingsWriteError}},
    {"UpdateSucceeds", Button::Update, std::nullopt, false, {}},
    {"UpdateEncoderDiesAfterTheCommandByte", Button::Update, 1, false, {kEncoderWriteError}},
    {"UpdateEncoderDiesBeforeTheTime", Button::Update, 3, false, {kEncoderWriteError}},
};

class FailureBoxes : public kem::test::WindowFixture,
                     public testing::WithParamInterface<FailureCase> {};

TEST_P(FailureBoxes, ShowOneErrorBoxPerFailedHalfAndNothingWhenAllSucceeds) {
    const FailureCase& c = GetParam();
    EmulatorProcess emulator(dir_.path());
    SaveStIniFile(emulator.linkPath().c_str(), 1);
    auto forwarding = std::make_unique<kem::test::ForwardingLibrary>();
    kem::test::ForwardingLibrary& library = *forwarding;
    library_ = std::move(forwarding);
    TMainForm& form = start();
    kem::test::fillWindow(form, kem::test::kConfigurationB);
    form.PortComboBox->setEditText(QString::fromStdString(emulator.linkPath()));
    dialogs_.boxes.clear();

    int firstWrite = -1;
    library.beforeWrite = [&](int writesBefore) {
        if (firstWrite < 0)
            firstWrite = writesBefore;
        if (c.killBeforeWrite && writesBefore - firstWrite == *c.killBeforeWrite) {
            emulator.kill(SIGKILL);
            ASSERT_TRUE(emulator.wait()) << "the emulator ended";
        }
    };
    // From the first save of the press on: the port's lock file must still be written.
    std::optional<FileSizeLimit> limit;
    library.beforeSave = [&] {
        if (c.settingsUnwritable && !limit)
            limit.emplace(16);
    };
    QTest::mouseClick(c.button == Button::Write ? form.SaveConfigButton : form.TimeButton,
                      Qt::LeftButton);
    limit.reset();

    std::vector<QString> errors;
    for (const auto& box : dialogs_.boxes) {
        EXPECT_TRUE(box.error) << "a plain message: " << box.text.toStdString();
        errors.push_back(box.text);
    }
    EXPECT_EQ(errors, c.boxes);
    if (c.button == Button::Write) {
        // The settings half ran whatever the encoder did: unless the file was unwritable, it
        // holds the window's values.
        EXPECT_EQ(std::string(ReadStIniFile(3)), c.settingsUnwritable ? "" : "B0B1");
    }
}

INSTANTIATE_TEST_SUITE_P(Moments, FailureBoxes, testing::ValuesIn(kFailureCases),
                         [](const auto& test) { return std::string(test.param.name); });

}  // namespace
