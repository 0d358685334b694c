#include "mainform.h"

#include <exception>
#include <optional>
#include <string_view>

#include <QCheckBox>
#include <QCoreApplication>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include "clock.h"
#include "codepage.h"
#include "completing_combo_box.h"
#include "dialogs.h"
#include "encoder_answers.h"
#include "encoder_library.h"
#include "field_baseline.h"
#include "files.h"
#include "focus_rules.h"
#include "fonts.h"
#include "mask_edit.h"
#include "off_air_monitor.h"
#include "on_air_text.h"
#include "paths.h"
#include "program_text.h"
#include "read_marks.h"
#include "settings_io.h"
#include "startup_check.h"
#include "window_font.h"

namespace kem::app {

struct TMainForm::SettingsSeen {
    std::string path = platform::settingsFilePath();
    settings::FieldBaseline baseline;
    std::optional<platform::FileIdentity> identity;
};

namespace {

template <typename Widget>
Widget* place(Widget* widget, const char* name, int x, int y, int width = -1, int height = -1) {
    widget->setObjectName(QString::fromLatin1(name));
    if (width < 0 || height < 0) {
        widget->adjustSize();
        if (width < 0)
            width = widget->width();
        if (height < 0)
            height = widget->height();
    }
    widget->setGeometry(x, y, width, height);
    return widget;
}

QGroupBox* groupBox(QWidget* parent, const char* name, const QString& caption, int x, int y,
                    int width, int height) {
    auto* box = place(new QGroupBox(caption, parent), name, x, y, width, height);
    box->setFocusPolicy(Qt::NoFocus);
    return box;
}

QLabel* label(QWidget* parent, const char* name, const QString& text, int x, int y) {
    return place(new QLabel(text, parent), name, x, y);
}

QCheckBox* checkBox(QWidget* parent, const char* name, const QString& text, int x, int y) {
    auto* box = new QCheckBox(text, parent);
    return place(box, name, x, y, -1, 17);
}

QPushButton* button(QWidget* parent, const char* name, const QString& text, int x, int y, int width,
                    int height = 25) {
    auto* push = new QPushButton(text, parent);
    push->setAutoDefault(false);
    return place(push, name, x, y, width, height);
}

// A masked field: Consolas 12 px, text centred.
widgets::MaskEdit* maskEdit(QWidget* parent, const char* name, const fields::FieldSetup& setup,
                            int x, int y, int width, bool bold = false) {
    auto* edit = place(new widgets::MaskEdit(setup, parent), name, x, y, width, 21);
    edit->setFont(widgets::monospaceFont(widgets::kFieldFontPixels, bold));
    edit->setAlignment(Qt::AlignCenter);
    return edit;
}

QString qtText(std::string_view utf8) {
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

using settings::key;
using settings::StringKey;

QLineEdit* readOnlyEdit(QWidget* parent, const char* name, const QString& text, int x, int y,
                        int width, int height, const QFont& font) {
    auto* edit = place(new QLineEdit(text, parent), name, x, y, width, height);
    edit->setReadOnly(true);
    edit->setFont(font);
    edit->setAlignment(Qt::AlignCenter);
    return edit;
}

}  // namespace

TMainForm::TMainForm(encoder::EncoderLibrary& library, Dialogs& dialogs, QWidget* parent)
    : QWidget(parent),
      library_(library),
      dialogs_(dialogs),
      seen_(std::make_unique<SettingsSeen>()) {
    setObjectName(QStringLiteral("MainForm"));
    setWindowTitle(QStringLiteral("KEM_RDS   v1.9"));
    // A single fixed border: the size can't be dragged, while minimise and maximise stay.
    // Nothing is laid out by a layout manager, so maximising leaves every control in place.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);
    setFixedSize(kClientWidth, kClientHeight);
    setFont(windowFont());
    setBackgroundRole(QPalette::Button);
    setAutoFillBackground(true);

    readMarks_ = new ReadMarks(this);
    schedule_ = std::make_unique<encoder::EncoderSchedule>();
    encoderTimer_ = new QTimer(this);
    encoderTimer_->setInterval(1000);
    connect(encoderTimer_, &QTimer::timeout, this, [this] { dispatch([this] { EncoderTick(); }); });
    offAirTimer_ = new QTimer(this);
    offAirTimer_->setInterval(250);
    connect(offAirTimer_, &QTimer::timeout, this, [this] { dispatch([this] { OffAirTick(); }); });
    createControls();
    setTabOrder();
    focusRules_ = std::make_unique<widgets::FocusRules>(this, [this](std::exception_ptr error) {
        dispatch([&error] { std::rethrow_exception(error); });
    });
    connectHandlers();
    PSMaskEdit->setFocus(Qt::OtherFocusReason);
    dispatch([this] { FormCreate(); });

    // A save replaces the file by a rename: its identity, not a watch on one inode, tells.
    followTimer_ = new QTimer(this);
    followTimer_->setInterval(1000);
    connect(followTimer_, &QTimer::timeout, this,
            [this] { dispatch([this] { FollowSettingsFile(); }); });
    followTimer_->start();
}

TMainForm::~TMainForm() = default;

void TMainForm::createControls() {
    // Parameters of the RDS signal.
    RDSGroupBox =
        groupBox(this, "RDSGroupBox", QStringLiteral("Параметры RDS сигнала"), 8, 8, 345, 327);
    PSLabel =
        label(RDSGroupBox, "PSLabel", QStringLiteral("Programme Service name (PS): "), 12, 24);
    PSMaskEdit = maskEdit(RDSGroupBox, "PSMaskEdit", fields::kPSField, 216, 20, 110, true);
    PILabel =
        label(RDSGroupBox, "PILabel", QStringLiteral("Programme Identification (PI):"), 12, 52);
    PIMaskEdit = maskEdit(RDSGroupBox, "PIMaskEdit", fields::kPIField, 216, 48, 110);
    TPCheckBox =
        checkBox(RDSGroupBox, "TPCheckBox", QStringLiteral("Traffic Programme (TP)"), 12, 84);
    TACheckBox =
        checkBox(RDSGroupBox, "TACheckBox", QStringLiteral("Traffic Announcement (TA)"), 12, 106);
    MSCheckBox = checkBox(RDSGroupBox, "MSCheckBox", QStringLiteral("Music (MS)"), 12, 128);
    STCheckBox = checkBox(RDSGroupBox, "STCheckBox", QStringLiteral("Stereo"), 12, 150);
    AHCheckBox = checkBox(RDSGroupBox, "AHCheckBox", QStringLiteral("Artificial Head"), 12, 172);
    CompCheckBox = checkBox(RDSGroupBox, "CompCheckBox", QStringLiteral("Compressed"), 12, 194);
    NoSPTYCheckBox =
        checkBox(RDSGroupBox, "NoSPTYCheckBox", QStringLiteral("No Static PTY"), 12, 216);
    PTYLabel = label(RDSGroupBox, "PTYLabel", QStringLiteral("Programme Type (PTY):"), 12, 268);
    PTYComboBox =
        place(new widgets::CompletingComboBox(RDSGroupBox), "PTYComboBox", 12, 286, 314, 21);
    widgets::fillWithProgrammeTypes(*PTYComboBox);

    AFGroupBox = groupBox(RDSGroupBox, "AFGroupBox", QStringLiteral("Alt. frequency (AF)"), 216,
                          106, 110, 151);
    AF1MaskEdit = maskEdit(AFGroupBox, "AF1MaskEdit", fields::kAFField, 18, 30, 74);
    AF2MaskEdit = maskEdit(AFGroupBox, "AF2MaskEdit", fields::kAFField, 18, 70, 74);
    AF3MaskEdit = maskEdit(AFGroupBox, "AF3MaskEdit", fields::kAFField, 18, 110, 74);

    // The output text.
    TextGroupBox =
        groupBox(this, "TextGroupBox", QStringLiteral("Выводимый текст"), 359, 8, 362, 327);
    OutTextLabel = label(TextGroupBox, "OutTextLabel", QStringLiteral("Выводимый текст:"), 14, 22);
    widgets::MaskEdit** fragmentFields[] = {&OutTextMaskEdit1, &OutTextMaskEdit2, &OutTextMaskEdit3,
                                            &OutTextMaskEdit4, &OutTextMaskEdit5, &OutTextMaskEdit6,
                                            &OutTextMaskEdit7, &OutTextMaskEdit8};
    static const char* const kFragmentNames[] = {
        "OutTextMaskEdit1", "OutTextMaskEdit2", "OutTextMaskEdit3", "OutTextMaskEdit4",
        "OutTextMaskEdit5", "OutTextMaskEdit6", "OutTextMaskEdit7", "OutTextMaskEdit8"};
    for (int k = 0; k < 8; ++k)
        *fragmentFields[k] =
            maskEdit(TextGroupBox, kFragmentNames[k], fields::kOutTextField, 14, 40 + 27 * k, 110);
    TimeScrollLabel =
        label(TextGroupBox, "TimeScrollLabel", QStringLiteral("Время смены информации:"), 144, 44);
    TimeSwitchMaskEdit =
        maskEdit(TextGroupBox, "TimeSwitchMaskEdit", fields::kTimeSwitchField, 296, 40, 50);
    SymbNumLabel = label(TextGroupBox, "SymbNumLabel", QStringLiteral("Число символов:"), 144, 71);
    SymbNumMaskEdit = maskEdit(TextGroupBox, "SymbNumMaskEdit", fields::kSymbNumField, 296, 67, 50);
    WordCheckBox =
        checkBox(TextGroupBox, "WordCheckBox", QStringLiteral("Выводить пословно"), 144, 98);
    ControlTextLabel =
        label(TextGroupBox, "ControlTextLabel", QStringLiteral("Контроль строки:"), 14, 264);
    OutTextEdit = readOnlyEdit(TextGroupBox, "OutTextEdit", QString(), 14, 282, 334, 18,
                               widgets::monospaceFont(9, true));
    OutTextCutLabel = place(new QLabel(TextGroupBox), "OutTextCutLabel", 14, 303, 334,
                            QFontMetrics(font()).height());
    QPalette red = OutTextCutLabel->palette();
    red.setColor(QPalette::WindowText, Qt::red);
    OutTextCutLabel->setPalette(red);
    OutTextCutLabel->hide();

    // The encoder's clock.
    TimeGroupBox =
        groupBox(this, "TimeGroupBox", QStringLiteral("Установка часов"), 8, 341, 345, 106);
    TimeLabel = label(TimeGroupBox, "TimeLabel", QStringLiteral("Часы в кодере:"), 12, 28);
    CoderTimeEdit = readOnlyEdit(TimeGroupBox, "CoderTimeEdit", QStringLiteral("00:00"), 100, 24,
                                 56, 21, font());
    TimeCheckBox =
        checkBox(TimeGroupBox, "TimeCheckBox", QStringLiteral("Обновлять автоматически"), 12, 62);
    TimeButton = button(TimeGroupBox, "TimeButton", QStringLiteral("Обновить"), 240, 58, 90);

    // The encoder's port.
    PortGroupBox =
        groupBox(this, "PortGroupBox", QStringLiteral("Порт кодера"), 359, 341, 187, 106);
    PortComboBox =
        place(new widgets::CompletingComboBox(PortGroupBox), "PortComboBox", 10, 24, 108, 21);
    // A port name can be longer than the box is wide: the tool tip shows it whole.
    connect(PortComboBox, &QComboBox::editTextChanged, PortComboBox, &QWidget::setToolTip);
    PortComboBox->setEditText(QStringLiteral("PortComboBox"));
    PortButton = button(PortGroupBox, "PortButton", QStringLiteral("Выбрать"), 122, 22, 56);
    VerTxtLabel = label(PortGroupBox, "VerTxtLabel", QStringLiteral("Версия ПО кодера:"), 10, 66);
    VerLabel =
        place(new QLabel(QStringLiteral("v.0.0"), PortGroupBox), "VerLabel", 124, 63, 41, 18);
    VerLabel->setAlignment(Qt::AlignCenter);
    QFont italic = windowFont();
    italic.setPixelSize(13);
    italic.setItalic(true);
    VerLabel->setFont(italic);

    // The output monitor.
    OutGroupBox =
        groupBox(this, "OutGroupBox", QStringLiteral("Монитор вывода"), 552, 341, 168, 106);
    OutCheckBox = checkBox(OutGroupBox, "OutCheckBox", QStringLiteral("Вкл. монитор"), 12, 24);
    OutLabel = label(OutGroupBox, "OutLabel", QStringLiteral("Сейчас в эфире:"), 12, 50);
    OnAirEdit = readOnlyEdit(OutGroupBox, "OnAirEdit", QStringLiteral("--------"), 12, 68, 144, 21,
                             widgets::monospaceFont(widgets::kFieldFontPixels, true));

    // The configuration.
    ConfigGroupBox =
        groupBox(this, "ConfigGroupBox", QStringLiteral("Конфигурация"), 128, 476, 483, 69);
    ReadDeviceButton = button(ConfigGroupBox, "ReadDeviceButton",
                              QStringLiteral("Прочитать из кодера"), 16, 26, 140, 28);
    ReadFileConfigButton = button(ConfigGroupBox, "ReadFileConfigButton",
                                  QStringLiteral("Прочитать из файла"), 171, 26, 140, 28);
    SaveConfigButton =
        button(ConfigGroupBox, "SaveConfigButton", QStringLiteral("Записать"), 326, 26, 140, 28);

    // Features this version doesn't offer: shown, never enabled.
    for (QWidget* unavailable : std::initializer_list<QWidget*>{
             TimeLabel, CoderTimeEdit, TimeCheckBox, VerTxtLabel, VerLabel, OutCheckBox, OutLabel,
             OnAirEdit, ReadDeviceButton})
        unavailable->setEnabled(false);
    CoderTimeEdit->setFocusPolicy(Qt::NoFocus);
    OnAirEdit->setFocusPolicy(Qt::NoFocus);
}

void TMainForm::setTabOrder() {
    // Group by group, and within a group by its own order; Qt skips disabled and hidden
    // controls and wraps round at both ends.
    const QWidget* const order[] = {
        PSMaskEdit,       PIMaskEdit,         TPCheckBox,       TACheckBox,
        MSCheckBox,       STCheckBox,         AHCheckBox,       CompCheckBox,
        NoSPTYCheckBox,   PTYComboBox,        AF1MaskEdit,      AF2MaskEdit,
        AF3MaskEdit,      TimeSwitchMaskEdit, SymbNumMaskEdit,  WordCheckBox,
        OutTextMaskEdit1, OutTextMaskEdit2,   OutTextMaskEdit3, OutTextMaskEdit4,
        OutTextMaskEdit5, OutTextMaskEdit6,   OutTextMaskEdit7, OutTextMaskEdit8,
        OutTextEdit,      TimeCheckBox,       TimeButton,       PortComboBox,
        PortButton,       OutCheckBox,        ReadDeviceButton, ReadFileConfigButton,
        SaveConfigButton};
    for (std::size_t i = 1; i < std::size(order); ++i)
        QWidget::setTabOrder(const_cast<QWidget*>(order[i - 1]), const_cast<QWidget*>(order[i]));
}

void TMainForm::connectHandlers() {
    const auto onEvent = [this](auto* sender, auto signal, void (TMainForm::*handler)()) {
        connect(sender, signal, this,
                [this, handler] { dispatch([this, handler] { (this->*handler)(); }); });
    };
    onEvent(AF1MaskEdit, &widgets::MaskEdit::displayChanged, &TMainForm::AF1MaskEditChange);
    // The output text's tool tip shows the PS on air too.
    onEvent(PSMaskEdit, &widgets::MaskEdit::displayChanged, &TMainForm::showOnAirForms);
    onEvent(AF2MaskEdit, &widgets::MaskEdit::displayChanged, &TMainForm::AF2MaskEditChange);
    onEvent(AF3MaskEdit, &widgets::MaskEdit::displayChanged, &TMainForm::AF3MaskEditChange);
    // A check box's handler runs whenever its state changes, by the user or the program.
    onEvent(WordCheckBox, &QCheckBox::toggled, &TMainForm::WordCheckBoxClick);
    onEvent(SaveConfigButton, &QPushButton::clicked, &TMainForm::SaveConfigButtonClick);
    onEvent(ReadFileConfigButton, &QPushButton::clicked, &TMainForm::ReadFileConfigButtonClick);
    onEvent(PortButton, &QPushButton::clicked, &TMainForm::PortButtonClick);
    onEvent(PortComboBox, &widgets::CompletingComboBox::userChanged,
            &TMainForm::PortComboBoxChange);
    onEvent(TimeButton, &QPushButton::clicked, &TMainForm::TimeButtonClick);
    onEvent(ReadDeviceButton, &QPushButton::clicked, &TMainForm::ReadDeviceButtonClick);
    onEvent(OutCheckBox, &QCheckBox::toggled, &TMainForm::OutCheckBoxClick);

    // Exit handlers run by the focus rules, in their order; an error there stops the move.
    const auto onExit = [this](QWidget* control, void (TMainForm::*handler)()) {
        focusRules_->setExitHandler(control, [this, handler] { (this->*handler)(); });
    };
    onExit(AF1MaskEdit, &TMainForm::AF1MaskEditExit);
    onExit(AF2MaskEdit, &TMainForm::AF2MaskEditExit);
    onExit(AF3MaskEdit, &TMainForm::AF3MaskEditExit);
    onExit(OutTextMaskEdit1, &TMainForm::OutTextMaskEdit1Exit);
    onExit(OutTextMaskEdit2, &TMainForm::OutTextMaskEdit2Exit);
    onExit(OutTextMaskEdit3, &TMainForm::OutTextMaskEdit3Exit);
    onExit(OutTextMaskEdit4, &TMainForm::OutTextMaskEdit4Exit);
    onExit(OutTextMaskEdit5, &TMainForm::OutTextMaskEdit5Exit);
    onExit(OutTextMaskEdit6, &TMainForm::OutTextMaskEdit6Exit);
    onExit(OutTextMaskEdit7, &TMainForm::OutTextMaskEdit7Exit);
    onExit(OutTextMaskEdit8, &TMainForm::OutTextMaskEdit8Exit);
    focusRules_->setGroupExitHandler(AFGroupBox, [this] { AFGroupBoxExit(); });
}

void TMainForm::dispatch(const std::function<void()>& handler) {
    try {
        handler();
    } catch (const std::exception& error) {
        dialogs_.showError(QString::fromUtf8(error.what()));
    } catch (...) {
        dialogs_.showError(QString());
    }
}

void TMainForm::requestEnd() {
    endRequested_ = true;
    dialogs_.setEndPending();
    // Taken up by the message loop as soon as it runs.
    QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit,
                              Qt::QueuedConnection);
}

void TMainForm::FormCreate() {
    const encoder::StartupCheck check = encoder::checkStartup(library_);
    if (check.libraryOutdated) {
        dialogs_.showMessage(qtText(encoder::kUpdateLibraryMessage));
        requestEnd();
    }
    if (check.settingsMissing) {
        dialogs_.showMessage(qtText(encoder::kNoSettingsFileMessage));
        requestEnd();
    }
    ReadFileConfigButtonClick();
    if (!endRequested_)
        updateEncoderControls();
}

std::array<widgets::MaskEdit*, 8> TMainForm::fragments() const {
    return {OutTextMaskEdit1, OutTextMaskEdit2, OutTextMaskEdit3, OutTextMaskEdit4,
            OutTextMaskEdit5, OutTextMaskEdit6, OutTextMaskEdit7, OutTextMaskEdit8};
}

std::array<widgets::MaskEdit*, 3> TMainForm::afFields() const {
    return {AF1MaskEdit, AF2MaskEdit, AF3MaskEdit};
}

std::array<QCheckBox*, 7> TMainForm::flagBoxes() const {
    // In the order of their settings keys, 1 to 7.
    return {TPCheckBox, TACheckBox,   MSCheckBox,    STCheckBox,
            AHCheckBox, CompCheckBox, NoSPTYCheckBox};
}

// Frequencies: red while the value typed so far is no valid frequency.

bool TMainForm::isMarkedInvalid(const widgets::MaskEdit* field) {
    return field->palette().color(QPalette::Base) == QColor(Qt::red);
}

bool TMainForm::isMarkedFromEncoder(const QWidget* control) {
    return ReadMarks::isMarked(control);
}

void TMainForm::colourAf(widgets::MaskEdit* field) {
    QPalette palette = field->palette();
    palette.setColor(QPalette::Base, panels::isAfOutOfRange(field->value().toStdU32String())
                                         ? QColor(Qt::red)
                                         : this->palette().color(QPalette::Base));
    field->setPalette(palette);
}

void TMainForm::clearInvalidAf(widgets::MaskEdit* field) {
    if (isMarkedInvalid(field))
        field->write(QString());
    QPalette palette = field->palette();
    palette.setColor(QPalette::Base, this->palette().color(QPalette::Base));
    field->setPalette(palette);
}

void TMainForm::AF1MaskEditChange() {
    colourAf(AF1MaskEdit);
}
void TMainForm::AF2MaskEditChange() {
    colourAf(AF2MaskEdit);
}
void TMainForm::AF3MaskEditChange() {
    colourAf(AF3MaskEdit);
}
void TMainForm::AF1MaskEditExit() {
    clearInvalidAf(AF1MaskEdit);
}
void TMainForm::AF2MaskEditExit() {
    clearInvalidAf(AF2MaskEdit);
}
void TMainForm::AF3MaskEditExit() {
    clearInvalidAf(AF3MaskEdit);
}

void TMainForm::AFGroupBoxExit() {
    panels::AfTexts values;
    const auto fields = afFields();
    for (std::size_t i = 0; i < fields.size(); ++i)
        values[i] = fields[i]->value().toStdU32String();
    const panels::AfTexts sorted = panels::sortAfTexts(values);
    for (std::size_t i = 0; i < fields.size(); ++i)
        fields[i]->write(QString::fromStdU32String(sorted[i]));
    // Writing recoloured them; after the sort every field shows the normal colour.
    for (widgets::MaskEdit* field : fields) {
        QPalette palette = field->palette();
        palette.setColor(QPalette::Base, this->palette().color(QPalette::Base));
        field->setPalette(palette);
    }
}

// The output text.

void TMainForm::RepackOutText() {
    panels::FragmentTexts values;
    std::u32string joined;
    const auto fields = fragments();
    for (std::size_t k = 0; k < fields.size(); ++k) {
        values[k] = fields[k]->value().toStdU32String();
        joined += values[k];
    }
    const panels::RepackedOutText packed = panels::repackOutText(values, codepage::ansiCodePage());
    for (std::size_t k = 0; k < fields.size(); ++k)
        fields[k]->write(QString::fromStdU32String(packed.fragments[k]));
    OutTextEdit->setText(QString::fromStdU32String(packed.controlLine));
    // The fragments lost what has no form on air; the warning names it from the text as typed.
    showOnAirCut(joined);
    showOnAirForms();
}

void TMainForm::showOnAirCut(const std::u32string& text) {
    const panels::OnAirText onAir = panels::onAirText(library_, text, codepage::ansiCodePage());
    OutTextCutLabel->setVisible(onAir.isCut() || onAir.hasOmitted());
    if (!onAir.isCut() && !onAir.hasOmitted())
        return;
    QStringList parts;
    if (onAir.isCut())
        parts << QStringLiteral("Не войдёт в эфир (%1 симв.): %2")
                     .arg(onAir.cut.size())
                     .arg(QString::fromStdU32String(onAir.cut));
    if (onAir.hasOmitted())
        parts << QStringLiteral("Нет в наборе RDS, пропущено: %1")
                     .arg(QString::fromStdU32String(onAir.omitted));
    const QString whole = parts.join(QStringLiteral("; "));
    OutTextCutLabel->setText(OutTextCutLabel->fontMetrics().elidedText(
        whole, Qt::ElideRight, OutTextCutLabel->contentsRect().width()));
    OutTextCutLabel->setToolTip(whole + QStringLiteral("\nВ эфире: ") +
                                QString::fromStdU32String(onAir.onAir));
}

void TMainForm::showOnAirForms() {
    const auto forms =
        panels::onAirForms(library_, OutTextEdit->text().toStdU32String(),
                           PSMaskEdit->value().toStdU32String(), codepage::ansiCodePage());
    if (!forms) {
        OutTextEdit->setToolTip(QString());
        return;
    }
    OutTextEdit->setToolTip(QStringLiteral("В эфире: %1\nPS в эфире: %2")
                                .arg(QString::fromStdU32String(forms->radioText))
                                .arg(QString::fromStdU32String(forms->ps)));
}

void TMainForm::OutTextMaskEdit1Exit() {
    RepackOutText();
}
void TMainForm::OutTextMaskEdit2Exit() {
    RepackOutText();
}
void TMainForm::OutTextMaskEdit3Exit() {
    RepackOutText();
}
void TMainForm::OutTextMaskEdit4Exit() {
    RepackOutText();
}
void TMainForm::OutTextMaskEdit5Exit() {
    RepackOutText();
}
void TMainForm::OutTextMaskEdit6Exit() {
    RepackOutText();
}
void TMainForm::OutTextMaskEdit7Exit() {
    RepackOutText();
}
void TMainForm::OutTextMaskEdit8Exit() {
    RepackOutText();
}

void TMainForm::WordCheckBoxClick() {
    const bool wordMode = WordCheckBox->isChecked();
    SymbNumMaskEdit->setVisible(!wordMode);
    SymbNumLabel->setVisible(!wordMode);
    if (wordMode)
        SymbNumMaskEdit->write(
            QString::fromStdU32String(std::u32string(panels::kWordModeSymbolCountText)));
}

// The configuration: to the encoder and the settings, and back from the settings.

encoder::Configuration TMainForm::configuration() const {
    encoder::Configuration c;
    c.port = PortComboBox->currentText().toStdU32String();
    c.programmeServiceName = PSMaskEdit->value().toStdU32String();
    c.programmeIdentification = PIMaskEdit->value().toStdU32String();
    const auto fields = fragments();
    for (std::size_t k = 0; k < fields.size(); ++k)
        c.fragments[k] = fields[k]->value().toStdU32String();
    const auto flags = flagBoxes();
    for (std::size_t i = 0; i < flags.size(); ++i)
        c.flags[i] = flags[i]->isChecked();
    c.programmeTypeIndex = PTYComboBox->currentIndex();
    const auto af = afFields();
    for (std::size_t i = 0; i < af.size(); ++i)
        c.af[i] = af[i]->value().toStdU32String();
    c.switchTime = TimeSwitchMaskEdit->value().toStdU32String();
    c.symbolCount = SymbNumMaskEdit->value().toStdU32String();
    c.wordMode = WordCheckBox->isChecked();
    c.automaticClock = TimeCheckBox->isChecked();
    c.outputMonitor = OutCheckBox->isChecked();
    return c;
}

encoder::Notices TMainForm::notices() {
    return {[this](const std::string& text) { dialogs_.showMessage(QString::fromStdString(text)); },
            [this](const std::string& text) { dialogs_.showError(QString::fromStdString(text)); }};
}

void TMainForm::SaveConfigButtonClick() {
    // What another program stored since the last look shows first, so the write doesn't put
    // back a value that the window no longer shows.
    FollowSettingsFile();
    settings::writeAndSaveConfiguration(library_, configuration(), codepage::ansiCodePage(),
                                        notices());
    rememberSettings();
    readMarks_->clearAll();
}

void TMainForm::rememberSettings() {
    seen_->baseline = settings::FieldBaseline(configuration());
    seen_->identity = platform::regularFileIdentity(seen_->path);
}

void TMainForm::FollowSettingsFile() {
    const std::optional<platform::FileIdentity> identity =
        platform::regularFileIdentity(seen_->path);
    // A missing file keeps what the window shows: the next save makes it again.
    if (identity == seen_->identity || !identity)
        return;
    seen_->identity = identity;
    const settings::LoadedSettings loaded =
        settings::loadFromSettings(library_, codepage::ansiCodePage());
    settings::Configuration reloaded = loaded.values;
    reloaded.symbolCount = settings::symbolCountAfterLoad(loaded, WordCheckBox->isChecked());
    const settings::Configuration before = configuration();
    const settings::Merge merge = seen_->baseline.merge(before, reloaded);
    for (const settings::Field field : merge.taken)
        showField(merge.window, field);
    seen_->baseline.follow(before, reloaded, configuration());
    // The load stores the defaults when it finds no output text.
    if (loaded.defaultsStored)
        seen_->identity = platform::regularFileIdentity(seen_->path);
    // The file may now choose another protocol.
    updateEncoderControls();
}

void TMainForm::showField(const settings::Configuration& c, settings::Field field) {
    using settings::Field;
    if (const auto flag = settings::flagOf(field)) {
        flagBoxes()[*flag]->setChecked(c.flags[*flag]);
        return;
    }
    if (const auto af = settings::afOf(field)) {
        afFields()[*af]->write(QString::fromStdU32String(c.af[*af]));
        return;
    }
    switch (field) {
        case Field::Port:
            PortComboBox->setEditText(QString::fromStdU32String(c.port));
            break;
        case Field::ProgrammeServiceName:
            PSMaskEdit->write(QString::fromStdU32String(c.programmeServiceName));
            break;
        case Field::ProgrammeIdentification:
            PIMaskEdit->write(QString::fromStdU32String(c.programmeIdentification));
            break;
        case Field::OutputText: {
            const auto fields = fragments();
            for (std::size_t k = 0; k < fields.size(); ++k)
                fields[k]->write(QString::fromStdU32String(c.fragments[k]));
            RepackOutText();
            break;
        }
        case Field::ProgrammeType:
            PTYComboBox->setCurrentIndex(c.programmeTypeIndex);
            break;
        case Field::SwitchTime:
            TimeSwitchMaskEdit->write(QString::fromStdU32String(c.switchTime));
            break;
        case Field::SymbolCount:
            SymbNumMaskEdit->write(QString::fromStdU32String(c.symbolCount));
            break;
        case Field::WordMode:
            WordCheckBox->setChecked(c.wordMode);
            break;
        case Field::AutomaticClock:
            TimeCheckBox->setChecked(c.automaticClock);
            break;
        case Field::OutputMonitor:
            OutCheckBox->setChecked(c.outputMonitor);
            break;
        default:  // the flags and the AF fields, above
            break;
    }
}

void TMainForm::ReadFileConfigButtonClick() {
    const settings::LoadedSettings loaded =
        settings::loadFromSettings(library_, codepage::ansiCodePage());
    const settings::Configuration& c = loaded.values;
    // Written in the load's order: the change and click handlers that the writes run see the
    // fields written before them.
    // Setting the port box's text is the program's, not a change of the box: nothing is stored.
    PortComboBox->setEditText(QString::fromStdU32String(c.port));
    PSMaskEdit->write(QString::fromStdU32String(c.programmeServiceName));
    PIMaskEdit->write(QString::fromStdU32String(c.programmeIdentification));
    const auto fields = fragments();
    for (std::size_t k = 0; k < loaded.fragmentsWritten; ++k)
        fields[k]->write(QString::fromStdU32String(c.fragments[k]));
    RepackOutText();

    const auto flags = flagBoxes();
    for (std::size_t i = 0; i < flags.size(); ++i)
        flags[i]->setChecked(c.flags[i]);
    // No selection on a box with none changes nothing (Qt would empty its text); on a box
    // with a selection it clears the selection and the text.
    if (c.programmeTypeIndex != PTYComboBox->currentIndex())
        PTYComboBox->setCurrentIndex(c.programmeTypeIndex);

    const auto af = afFields();
    for (std::size_t i = 0; i < af.size(); ++i)
        af[i]->write(QString::fromStdU32String(c.af[i]));

    TimeCheckBox->setChecked(c.automaticClock);
    TimeSwitchMaskEdit->write(QString::fromStdU32String(c.switchTime));
    SymbNumMaskEdit->write(QString::fromStdU32String(
        settings::symbolCountAfterLoad(loaded, WordCheckBox->isChecked())));
    WordCheckBox->setChecked(c.wordMode);
    OutCheckBox->setChecked(c.outputMonitor);
    rememberSettings();
    readMarks_->clearAll();
}

// The encoder's port.

void TMainForm::PortButtonClick() {
    const std::vector<std::string> ports = library_.allCom();
    // The list changes, the text the box shows doesn't.
    const QString text = PortComboBox->currentText();
    PortComboBox->clear();
    for (const std::string& port : ports)
        PortComboBox->addItem(fromLibraryText(port));
    PortComboBox->setEditText(text);
}

void TMainForm::PortComboBoxChange() {
    library_.saveStIniFile(toLibraryText(PortComboBox->currentText()), key(StringKey::Port));
}

void TMainForm::TimeButtonClick() {
    // The clock is read first, so that the time sent is the time of the press.
    encoder::setClock(library_, encoder::clockBytesNow(), notices());
}

}  // namespace kem::app
