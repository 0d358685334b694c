// The window's controls of an encoder that answers questions: the read into the fields, the
// encoder's clock and firmware version, the hourly clock and the monitor of the PS on air.
#include <map>

#include <QCheckBox>
#include <QDateTime>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include "clock.h"
#include "codepage.h"
#include "completing_combo_box.h"
#include "connection.h"
#include "dialogs.h"
#include "encoder_answers.h"
#include "encoder_library.h"
#include "mainform.h"
#include "mask_edit.h"
#include "off_air_input.h"
#include "off_air_monitor.h"
#include "paths.h"
#include "program_text.h"
#include "read_marks.h"
#include "timezone.h"

namespace kem::app {
namespace {

// What the controls show while no answer is on hand.
const QString kRestingClock = QStringLiteral("00:00");
const QString kUnknownClock = QStringLiteral("--:--");
const QString kRestingVersion = QStringLiteral("v.0.0");
const QString kRestingOnAir = QStringLiteral("--------");

QString utf8(const std::string& text) {
    return QString::fromStdString(text);
}

QString localMinute(std::chrono::system_clock::time_point when) {
    return QDateTime::fromSecsSinceEpoch(std::chrono::system_clock::to_time_t(when))
        .toString(QStringLiteral("HH:mm"));
}

}  // namespace

void TMainForm::updateEncoderControls() {
    updateOffAirMonitor();
    const bool answers = library_.answersQuestions().value_or(false);
    if (answers == encoderAnswers_)
        return;
    encoderAnswers_ = answers;
    for (QWidget* control :
         std::initializer_list<QWidget*>{TimeLabel, CoderTimeEdit, TimeCheckBox, OutCheckBox,
                                         OutLabel, OnAirEdit, ReadDeviceButton})
        control->setEnabled(answers);
    // The version only once the encoder has named one: UECP has no question for it.
    VerTxtLabel->setEnabled(false);
    VerLabel->setEnabled(false);
    VerLabel->setText(kRestingVersion);
    VerLabel->setToolTip(QString());
    CoderTimeEdit->setText(kRestingClock);
    CoderTimeEdit->setToolTip(QString());
    OnAirEdit->setText(kRestingOnAir);
    *schedule_ = encoder::EncoderSchedule();
    if (offAirInput_) {
        for (QWidget* control : std::initializer_list<QWidget*>{OutCheckBox, OutLabel, OnAirEdit})
            control->setEnabled(true);
    }
    if (!answers) {
        encoderTimer_->stop();
        readMarks_->clearAll();
        return;
    }
    // The first tick reads the clock, and the version with it.
    encoderTimer_->start();
    EncoderTick();
}

void TMainForm::EncoderTick() {
    if (!encoderAnswers_)
        return;
    const auto now = now_();
    const long offset =
        platform::readClock(std::chrono::system_clock::to_time_t(now)).offsetSeconds;
    const encoder::EncoderSchedule::Due due = schedule_->tick(
        now, offset, TimeCheckBox->isChecked(), OutCheckBox->isChecked() && !offAirInput_);
    if (!due.any())
        return;

    // Held for this tick's questions only, so that "Записать" and other programs find it free.
    encoder::PortSession port(library_);
    const bool open = port.status() == encoder::PortStatus::Open;
    if (due.setClock) {
        // The computer's time as the hour begins, as "Обновить" sends it.
        const bool set = open && encoder::sendClock(library_, encoder::clockBytesNow());
        TimeCheckBox->setToolTip(
            (set ? QStringLiteral("Часы кодера установлены в %1")
                 : QStringLiteral("Часы кодера не установлены в %1: кодер недоступен"))
                .arg(localMinute(now)));
    }
    if (due.readClock || due.setClock)
        showEncoderClock(open ? library_.readClock() : std::nullopt);
    // Asked until the encoder names it; UECP has no question for it and sends nothing.
    if (due.readClock && open && !VerLabel->isEnabled())
        showEncoderVersion(library_.readVersion());
    if (due.readOnAir) {
        const auto read = open ? library_.readOnAirPs() : std::nullopt;
        if (read && read->done()) {
            OnAirEdit->setText(fromLibraryText(read->value));
        } else {
            OnAirEdit->setText(kRestingOnAir);
            schedule_->onAirFailed(now);
        }
    }
}

void TMainForm::OutCheckBoxClick() {
    if (!OutCheckBox->isChecked())
        OnAirEdit->setText(kRestingOnAir);
    if (offAirInput_)
        OffAirTick();
}

void TMainForm::updateOffAirMonitor() {
    const std::optional<std::string> input =
        encoder::offAirInputOfFile(platform::settingsFilePath());
    if (input == offAirInput_)
        return;
    offAirInput_ = input;
    offAir_.reset();
    OnAirEdit->setText(kRestingOnAir);
    OnAirEdit->setToolTip(QString());
    for (QWidget* control : std::initializer_list<QWidget*>{OutCheckBox, OutLabel, OnAirEdit})
        control->setEnabled(offAirInput_ || encoderAnswers_);
    if (offAirInput_)
        offAirTimer_->start();
    else
        offAirTimer_->stop();
    OffAirTick();
}

void TMainForm::OffAirTick() {
    if (!offAirInput_ || !OutCheckBox->isChecked()) {
        if (offAir_) {
            offAir_.reset();
            OnAirEdit->setText(kRestingOnAir);
        }
        return;
    }
    if (!offAir_) {
        offAir_ = std::make_unique<OffAirMonitor>(*offAirInput_);
        OnAirEdit->setToolTip(QStringLiteral("Принято из эфира: %1").arg(utf8(*offAirInput_)));
    }
    const OffAirMonitor::Shown shown = offAir_->shown();
    OnAirEdit->setText(shown.ps ? utf8(*shown.ps) : kRestingOnAir);
    if (!shown.failure.empty())
        OnAirEdit->setToolTip(utf8(shown.failure));
}

void TMainForm::showEncoderClock(
    const std::optional<encoder::ReadResult<encoder::EncoderClock>>& read) {
    if (read && read->done()) {
        CoderTimeEdit->setText(utf8(encoder::clockFieldText(read->value)));
        CoderTimeEdit->setToolTip(utf8(encoder::clockDetailText(read->value)));
        return;
    }
    CoderTimeEdit->setText(kUnknownClock);
    CoderTimeEdit->setToolTip(
        utf8(encoder::readFailureText(read ? read->result : encoder::kReadNoPort)));
}

void TMainForm::showEncoderVersion(const std::optional<encoder::ReadResult<std::string>>& read) {
    if (!read || !read->done())
        return;
    const QString version = fromLibraryText(encoder::versionLabelText(read->value));
    VerTxtLabel->setEnabled(true);
    VerLabel->setEnabled(true);
    VerLabel->setText(
        VerLabel->fontMetrics().elidedText(version, Qt::ElideRight, VerLabel->width()));
    VerLabel->setToolTip(fromLibraryText(read->value));
}

std::vector<QWidget*> TMainForm::fieldControls(settings::Field field) const {
    using settings::Field;
    if (const auto flag = settings::flagOf(field))
        return {flagBoxes()[*flag]};
    if (const auto af = settings::afOf(field))
        return {afFields()[*af]};
    switch (field) {
        case Field::ProgrammeServiceName:
            return {PSMaskEdit};
        case Field::ProgrammeIdentification:
            return {PIMaskEdit};
        case Field::OutputText: {
            const auto fields = fragments();
            std::vector<QWidget*> controls(fields.begin(), fields.end());
            controls.push_back(OutTextEdit);
            return controls;
        }
        case Field::ProgrammeType:
            return {PTYComboBox};
        default:
            return {};
    }
}

void TMainForm::ReadDeviceButtonClick() {
    readMarks_->clearAll();
    std::optional<encoder::ReadResult<encoder::EncoderConfiguration>> read;
    std::optional<encoder::ReadResult<encoder::EncoderClock>> clock;
    std::optional<encoder::ReadResult<std::string>> version;
    const encoder::ConnectionOutcome outcome = encoder::withConnection(library_, notices(), [&] {
        read = library_.readConfiguration();
        if (read && read->done()) {
            clock = library_.readClock();
            version = library_.readVersion();
        }
        // Nothing was written: a read that failed has its own message below.
        return true;
    });
    if (outcome != encoder::ConnectionOutcome::Sent)
        return;
    if (!read || !read->done()) {
        dialogs_.showError(
            utf8(encoder::readFailureText(read ? read->result : encoder::kReadNotSupported)));
        return;
    }
    showEncoderClock(clock);
    showEncoderVersion(version);

    const encoder::FieldsFromEncoder taken = encoder::fieldsFromEncoder(
        library_, read->value, configuration(), codepage::ansiCodePage());
    std::map<QWidget*, QVariant> before;
    for (const settings::Field field : taken.differing)
        for (QWidget* control : fieldControls(field))
            before[control] = ReadMarks::shownValue(control);
    for (const settings::Field field : taken.differing)
        showField(taken.window, field);
    for (const auto& [control, value] : before)
        if (ReadMarks::shownValue(control) != value)
            readMarks_->mark(control, value);
    ReadDeviceButton->setToolTip(
        (taken.differing.empty() ? QStringLiteral("Прочитано в %1: кодер держит то же, что окно")
                                 : QStringLiteral("Прочитано в %1: отмечено, что изменилось"))
            .arg(localMinute(now_())));
}

}  // namespace kem::app
