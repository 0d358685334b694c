#include "mainform.h"

#include "clock.h"
#include "dialogs.h"
#include "encoder_library.h"
#include "fonts.h"
#include "programme_type.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <exception>
#include <thread>

namespace kem::app {
namespace {

const QString kUpdateLibraryMessage = QStringLiteral("Обновите DLL!");
const QString kNoSettingsFileMessage = QStringLiteral("Не найден файл инициализации!");
const QString kPortOpenErrorMessage = QStringLiteral("Ошибка открытия порта");
const QString kProgrammingModeMessage =
    QStringLiteral("Ошибка. Установлен режим программировая!");

// Sends the clock command through the encoder library.
class LibraryClockLink final : public encoder::ClockLink {
public:
    explicit LibraryClockLink(encoder::EncoderLibrary& library) : library_(library) {}
    void writeByte(std::uint8_t value) override { library_.rdsWrByte(value); }
    void pause(std::chrono::milliseconds duration) override {
        std::this_thread::sleep_for(duration);
    }
    void sendTime(std::uint8_t hour, std::uint8_t minute, std::uint8_t offset) override {
        library_.rdsTime(hour, minute, offset);
    }

private:
    encoder::EncoderLibrary& library_;
};

template <typename Widget>
Widget* place(Widget* widget, const char* name, int x, int y, int width = -1, int height = -1) {
    widget->setObjectName(QString::fromLatin1(name));
    if (width < 0 || height < 0) {
        widget->adjustSize();
        if (width < 0) width = widget->width();
        if (height < 0) height = widget->height();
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

QPushButton* button(QWidget* parent, const char* name, const QString& text, int x, int y,
                    int width, int height = 25) {
    auto* push = new QPushButton(text, parent);
    push->setAutoDefault(false);
    return place(push, name, x, y, width, height);
}

// A masked field: Consolas 12 px, text centred.
QLineEdit* maskEdit(QWidget* parent, const char* name, const QString& display, int x, int y,
                    int width, bool bold = false) {
    auto* edit = place(new QLineEdit(display, parent), name, x, y, width, 21);
    edit->setFont(monospaceFont(12, bold));
    edit->setAlignment(Qt::AlignCenter);
    return edit;
}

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
    : QWidget(parent), library_(library), dialogs_(dialogs) {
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

    createControls();
    setTabOrder();
    connectHandlers();
    PSMaskEdit->setFocus(Qt::OtherFocusReason);
    dispatch([this] { FormCreate(); });
}

void TMainForm::createControls() {
    // Parameters of the RDS signal.
    RDSGroupBox = groupBox(this, "RDSGroupBox", QStringLiteral("Параметры RDS сигнала"), 8, 8,
                           345, 327);
    PSLabel = label(RDSGroupBox, "PSLabel", QStringLiteral("Programme Service name (PS): "), 12,
                    24);
    PSMaskEdit = maskEdit(RDSGroupBox, "PSMaskEdit", QString(8, u' '), 216, 20, 110, true);
    PILabel = label(RDSGroupBox, "PILabel", QStringLiteral("Programme Identification (PI):"), 12,
                    52);
    PIMaskEdit = maskEdit(RDSGroupBox, "PIMaskEdit", QString(4, u' '), 216, 48, 110);
    TPCheckBox = checkBox(RDSGroupBox, "TPCheckBox", QStringLiteral("Traffic Programme (TP)"), 12,
                          84);
    TACheckBox = checkBox(RDSGroupBox, "TACheckBox",
                          QStringLiteral("Traffic Announcement (TA)"), 12, 106);
    MSCheckBox = checkBox(RDSGroupBox, "MSCheckBox", QStringLiteral("Music (MS)"), 12, 128);
    STCheckBox = checkBox(RDSGroupBox, "STCheckBox", QStringLiteral("Stereo"), 12, 150);
    AHCheckBox = checkBox(RDSGroupBox, "AHCheckBox", QStringLiteral("Artificial Head"), 12, 172);
    CompCheckBox = checkBox(RDSGroupBox, "CompCheckBox", QStringLiteral("Compressed"), 12, 194);
    NoSPTYCheckBox = checkBox(RDSGroupBox, "NoSPTYCheckBox", QStringLiteral("No Static PTY"), 12,
                              216);
    PTYLabel = label(RDSGroupBox, "PTYLabel", QStringLiteral("Programme Type (PTY):"), 12, 268);
    PTYComboBox = place(new QComboBox(RDSGroupBox), "PTYComboBox", 12, 286, 314, 21);
    PTYComboBox->setEditable(true);
    for (const std::string_view name : panels::kProgrammeTypeNames)
        PTYComboBox->addItem(QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())));
    PTYComboBox->setCurrentIndex(-1);
    PTYComboBox->setEditText(QStringLiteral("None"));

    AFGroupBox = groupBox(RDSGroupBox, "AFGroupBox", QStringLiteral("Alt. frequency (AF)"), 216,
                          106, 110, 151);
    AF1MaskEdit = maskEdit(AFGroupBox, "AF1MaskEdit", QStringLiteral("   . "), 18, 30, 74);
    AF2MaskEdit = maskEdit(AFGroupBox, "AF2MaskEdit", QStringLiteral("   . "), 18, 70, 74);
    AF3MaskEdit = maskEdit(AFGroupBox, "AF3MaskEdit", QStringLiteral("   . "), 18, 110, 74);

    // The output text.
    TextGroupBox = groupBox(this, "TextGroupBox", QStringLiteral("Выводимый текст"), 359, 8,
                            362, 327);
    OutTextLabel = label(TextGroupBox, "OutTextLabel", QStringLiteral("Выводимый текст:"), 14,
                         22);
    QLineEdit** fragments[] = {&OutTextMaskEdit1, &OutTextMaskEdit2, &OutTextMaskEdit3,
                               &OutTextMaskEdit4, &OutTextMaskEdit5, &OutTextMaskEdit6,
                               &OutTextMaskEdit7, &OutTextMaskEdit8};
    static const char* const kFragmentNames[] = {
        "OutTextMaskEdit1", "OutTextMaskEdit2", "OutTextMaskEdit3", "OutTextMaskEdit4",
        "OutTextMaskEdit5", "OutTextMaskEdit6", "OutTextMaskEdit7", "OutTextMaskEdit8"};
    for (int k = 0; k < 8; ++k)
        *fragments[k] = maskEdit(TextGroupBox, kFragmentNames[k], QString(8, u'_'), 14,
                                 40 + 27 * k, 110);
    TimeScrollLabel = label(TextGroupBox, "TimeScrollLabel",
                            QStringLiteral("Время смены информации:"), 144, 44);
    TimeSwitchMaskEdit = maskEdit(TextGroupBox, "TimeSwitchMaskEdit", QStringLiteral("__"), 296,
                                  40, 50);
    SymbNumLabel = label(TextGroupBox, "SymbNumLabel", QStringLiteral("Число символов:"), 144,
                         71);
    SymbNumMaskEdit = maskEdit(TextGroupBox, "SymbNumMaskEdit", QStringLiteral("_"), 296, 67,
                               50);
    WordCheckBox = checkBox(TextGroupBox, "WordCheckBox", QStringLiteral("Выводить пословно"),
                            144, 98);
    ControlTextLabel = label(TextGroupBox, "ControlTextLabel",
                             QStringLiteral("Контроль строки:"), 14, 264);
    OutTextEdit = readOnlyEdit(TextGroupBox, "OutTextEdit", QString(), 14, 282, 334, 18,
                               monospaceFont(9, true));

    // The encoder's clock.
    TimeGroupBox = groupBox(this, "TimeGroupBox", QStringLiteral("Установка часов"), 8, 341, 345,
                            106);
    TimeLabel = label(TimeGroupBox, "TimeLabel", QStringLiteral("Часы в кодере:"), 12, 28);
    CoderTimeEdit = readOnlyEdit(TimeGroupBox, "CoderTimeEdit", QStringLiteral("00:00"), 100, 24,
                                 56, 21, font());
    TimeCheckBox = checkBox(TimeGroupBox, "TimeCheckBox",
                            QStringLiteral("Обновлять автоматически"), 12, 62);
    TimeButton = button(TimeGroupBox, "TimeButton", QStringLiteral("Обновить"), 240, 58, 90);

    // The encoder's port.
    PortGroupBox = groupBox(this, "PortGroupBox", QStringLiteral("Порт кодера"), 359, 341, 187,
                            106);
    PortComboBox = place(new QComboBox(PortGroupBox), "PortComboBox", 10, 24, 108, 21);
    PortComboBox->setEditable(true);
    PortComboBox->setEditText(QStringLiteral("PortComboBox"));
    PortButton = button(PortGroupBox, "PortButton", QStringLiteral("Выбрать"), 122, 22, 56);
    VerTxtLabel = label(PortGroupBox, "VerTxtLabel", QStringLiteral("Версия ПО кодера:"), 10, 66);
    VerLabel = place(new QLabel(QStringLiteral("v.0.0"), PortGroupBox), "VerLabel", 124, 63, 41,
                     18);
    VerLabel->setAlignment(Qt::AlignCenter);
    QFont italic = windowFont();
    italic.setPixelSize(13);
    italic.setItalic(true);
    VerLabel->setFont(italic);

    // The output monitor.
    OutGroupBox = groupBox(this, "OutGroupBox", QStringLiteral("Монитор вывода"), 552, 341, 168,
                           106);
    OutCheckBox = checkBox(OutGroupBox, "OutCheckBox", QStringLiteral("Вкл. монитор"), 12, 24);
    OutLabel = label(OutGroupBox, "OutLabel", QStringLiteral("Сейчас в эфире:"), 12, 50);
    OnAirEdit = readOnlyEdit(OutGroupBox, "OnAirEdit", QStringLiteral("--------"), 12, 68, 144,
                             21, monospaceFont(12, true));

    // The configuration.
    ConfigGroupBox = groupBox(this, "ConfigGroupBox", QStringLiteral("Конфигурация"), 128, 476,
                              483, 69);
    ReadDeviceButton = button(ConfigGroupBox, "ReadDeviceButton",
                              QStringLiteral("Прочитать из кодера"), 16, 26, 140, 28);
    ReadFileConfigButton = button(ConfigGroupBox, "ReadFileConfigButton",
                                  QStringLiteral("Прочитать из файла"), 171, 26, 140, 28);
    SaveConfigButton = button(ConfigGroupBox, "SaveConfigButton", QStringLiteral("Записать"), 326,
                              26, 140, 28);

    // Features this version doesn't offer: shown, never enabled.
    for (QWidget* unavailable :
         std::initializer_list<QWidget*>{TimeLabel, CoderTimeEdit, TimeCheckBox, VerTxtLabel,
                                         VerLabel, OutCheckBox, OutLabel, OnAirEdit,
                                         ReadDeviceButton})
        unavailable->setEnabled(false);
    CoderTimeEdit->setFocusPolicy(Qt::NoFocus);
    OnAirEdit->setFocusPolicy(Qt::NoFocus);
}

void TMainForm::setTabOrder() {
    // Group by group, and within a group by its own order; Qt skips disabled and hidden
    // controls and wraps round at both ends.
    const QWidget* const order[] = {
        PSMaskEdit,       PIMaskEdit,       TPCheckBox,         TACheckBox,
        MSCheckBox,       STCheckBox,       AHCheckBox,         CompCheckBox,
        NoSPTYCheckBox,   PTYComboBox,      AF1MaskEdit,        AF2MaskEdit,
        AF3MaskEdit,      TimeSwitchMaskEdit, SymbNumMaskEdit,  WordCheckBox,
        OutTextMaskEdit1, OutTextMaskEdit2, OutTextMaskEdit3,   OutTextMaskEdit4,
        OutTextMaskEdit5, OutTextMaskEdit6, OutTextMaskEdit7,   OutTextMaskEdit8,
        OutTextEdit,      TimeCheckBox,     TimeButton,         PortComboBox,
        PortButton,       OutCheckBox,      ReadDeviceButton,   ReadFileConfigButton,
        SaveConfigButton};
    for (std::size_t i = 1; i < std::size(order); ++i)
        QWidget::setTabOrder(const_cast<QWidget*>(order[i - 1]), const_cast<QWidget*>(order[i]));
}

void TMainForm::connectHandlers() {
    connect(TimeButton, &QPushButton::clicked, this, [this] { dispatch([this] { TimeButtonClick(); }); });
    connect(ReadFileConfigButton, &QPushButton::clicked, this,
            [this] { dispatch([this] { ReadFileConfigButtonClick(); }); });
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
    if (library_.verVerif() < kMinimumLibraryVersion) {
        dialogs_.showMessage(kUpdateLibraryMessage);
        requestEnd();
    }
    if (library_.rdsIniFile() == 0) {
        dialogs_.showMessage(kNoSettingsFileMessage);
        requestEnd();
    }
    ReadFileConfigButtonClick();
}

void TMainForm::ReadFileConfigButtonClick() {}

void TMainForm::TimeButtonClick() {
    // The clock is read first, so that the time sent is the time of the press.
    const encoder::ClockBytes bytes = encoder::clockBytesNow();
    const encoder::PortSession port(library_);
    if (port.status() == encoder::kPortNotOpened) {
        dialogs_.showMessage(kPortOpenErrorMessage);
        return;
    }
    if (port.status() == encoder::kProgrammingMode) {
        dialogs_.showMessage(kProgrammingModeMessage);
        return;
    }
    LibraryClockLink link(library_);
    encoder::sendClock(bytes, link);
}

}  // namespace kem::app
