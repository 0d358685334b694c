// The program's one window. It holds nothing but its controls: every handler reads
// the controls when it needs a value and calls the encoder library for everything
// that leaves the process.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QWidget>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;

namespace kem::encoder {
class EncoderLibrary;
class EncoderSchedule;
struct Configuration;
struct EncoderClock;
struct Notices;
template <typename Value>
struct ReadResult;
}  // namespace kem::encoder

namespace kem::settings {
enum class Field : std::uint8_t;
}  // namespace kem::settings

namespace kem::widgets {
class CompletingComboBox;
class FocusRules;
class MaskEdit;
}  // namespace kem::widgets

namespace kem::app {

class Dialogs;
class ReadMarks;
class OffAirMonitor;

class TMainForm : public QWidget {
    Q_OBJECT

public:
    static constexpr int kClientWidth = 735;
    static constexpr int kClientHeight = 582;

    // Builds the window and runs FormCreate.
    TMainForm(encoder::EncoderLibrary& library, Dialogs& dialogs, QWidget* parent = nullptr);
    ~TMainForm() override;

    // True once FormCreate asked the application to end.
    [[nodiscard]] bool endRequested() const { return endRequested_; }

    // Runs a handler as the window's events do: an error it raises is shown in the error
    // box, and what the handler did before it stays done.
    void dispatch(const std::function<void()>& handler);

    // Handlers.
    void FormCreate();
    void AF1MaskEditChange();
    void AF2MaskEditChange();
    void AF3MaskEditChange();
    void AF1MaskEditExit();
    void AF2MaskEditExit();
    void AF3MaskEditExit();
    void AFGroupBoxExit();
    void OutTextMaskEdit1Exit();
    void OutTextMaskEdit2Exit();
    void OutTextMaskEdit3Exit();
    void OutTextMaskEdit4Exit();
    void OutTextMaskEdit5Exit();
    void OutTextMaskEdit6Exit();
    void OutTextMaskEdit7Exit();
    void OutTextMaskEdit8Exit();
    void WordCheckBoxClick();
    void SaveConfigButtonClick();
    void ReadFileConfigButtonClick();
    void PortButtonClick();
    void PortComboBoxChange();
    void TimeButtonClick();
    // An encoder that answers questions (a library with the reads, and a protocol that answers):
    // "Прочитать из кодера" lays what the encoder holds into the fields, marking those it
    // changed; nothing is stored before "Записать".
    void ReadDeviceButtonClick();
    void OutCheckBoxClick();
    // Runs every second while the encoder answers: reads its clock at the window's start and
    // each minute, sets it at each new hour when "Обновлять автоматически" is checked, and reads
    // the PS on air while "Вкл. монитор" is. Each time the port is opened and closed again.
    void EncoderTick();
    // Closes up the eight fragments of the output text and shows it on the control line.
    void RepackOutText();
    // Takes up what another program stored in the settings file since the window last loaded,
    // saved or followed it: every field the operator has not edited since shows the stored
    // value. Runs every second, and before "Записать".
    void FollowSettingsFile();

    // Whether an AF field shows the red of an invalid frequency.
    [[nodiscard]] static bool isMarkedInvalid(const widgets::MaskEdit* field);
    // Whether a control shows a value that "Прочитать из кодера" changed.
    [[nodiscard]] static bool isMarkedFromEncoder(const QWidget* control);

    // The time that EncoderTick goes by; the computer's clock unless a test sets another.
    using TimeSource = std::function<std::chrono::system_clock::time_point()>;
    void setTimeSource(TimeSource now) { now_ = std::move(now); }

    // The controls, by group box in tab order.
    QGroupBox* RDSGroupBox;
    QLabel* PSLabel;
    widgets::MaskEdit* PSMaskEdit;
    QLabel* PILabel;
    widgets::MaskEdit* PIMaskEdit;
    QCheckBox* TPCheckBox;
    QCheckBox* TACheckBox;
    QCheckBox* MSCheckBox;
    QCheckBox* STCheckBox;
    QCheckBox* AHCheckBox;
    QCheckBox* CompCheckBox;
    QCheckBox* NoSPTYCheckBox;
    QLabel* PTYLabel;
    widgets::CompletingComboBox* PTYComboBox;
    QGroupBox* AFGroupBox;
    widgets::MaskEdit* AF1MaskEdit;
    widgets::MaskEdit* AF2MaskEdit;
    widgets::MaskEdit* AF3MaskEdit;

    QGroupBox* TextGroupBox;
    QLabel* TimeScrollLabel;
    widgets::MaskEdit* TimeSwitchMaskEdit;
    QLabel* SymbNumLabel;
    widgets::MaskEdit* SymbNumMaskEdit;
    QCheckBox* WordCheckBox;
    QLabel* OutTextLabel;
    widgets::MaskEdit* OutTextMaskEdit1;
    widgets::MaskEdit* OutTextMaskEdit2;
    widgets::MaskEdit* OutTextMaskEdit3;
    widgets::MaskEdit* OutTextMaskEdit4;
    widgets::MaskEdit* OutTextMaskEdit5;
    widgets::MaskEdit* OutTextMaskEdit6;
    widgets::MaskEdit* OutTextMaskEdit7;
    widgets::MaskEdit* OutTextMaskEdit8;
    QLabel* ControlTextLabel;
    QLineEdit* OutTextEdit;
    // Red under the control line while the text doesn't fit on air whole; says what is cut.
    QLabel* OutTextCutLabel;

    QGroupBox* TimeGroupBox;
    QLabel* TimeLabel;
    QLineEdit* CoderTimeEdit;
    QCheckBox* TimeCheckBox;
    QPushButton* TimeButton;

    QGroupBox* PortGroupBox;
    widgets::CompletingComboBox* PortComboBox;
    QPushButton* PortButton;
    QLabel* VerTxtLabel;
    QLabel* VerLabel;

    QGroupBox* OutGroupBox;
    QCheckBox* OutCheckBox;
    QLabel* OutLabel;
    QLineEdit* OnAirEdit;

    QGroupBox* ConfigGroupBox;
    QPushButton* ReadDeviceButton;
    QPushButton* ReadFileConfigButton;
    QPushButton* SaveConfigButton;

private:
    void createControls();
    void setTabOrder();
    void connectHandlers();
    void requestEnd();
    void colourAf(widgets::MaskEdit* field);
    void clearInvalidAf(widgets::MaskEdit* field);
    [[nodiscard]] std::array<widgets::MaskEdit*, 8> fragments() const;
    [[nodiscard]] std::array<widgets::MaskEdit*, 3> afFields() const;
    [[nodiscard]] std::array<QCheckBox*, 7> flagBoxes() const;
    [[nodiscard]] encoder::Configuration configuration() const;
    // The encoder connection's messages, in this window's boxes.
    [[nodiscard]] encoder::Notices notices();
    // Shows under the control line what of `text` doesn't reach the air.
    void showOnAirCut(const std::u32string& text);
    // The output text's tool tip: the text and the PS as they go on air under the library's
    // transliteration (only from a library that says, RDSOnAirText).
    void showOnAirForms();
    // Writes `field` of `c` into its controls.
    void showField(const encoder::Configuration& c, settings::Field field);
    // The window now shows the settings file as it is: nothing is edited.
    void rememberSettings();
    // Brings the encoder's controls alive when the settings choose an encoder that answers, and
    // back to their resting state when they no longer do.
    void updateEncoderControls();
    // With an off-air input in the settings ([Monitor] Input=), "Монитор вывода" shows the PS
    // as received, whatever the protocol; without one it rests with the encoder's controls.
    void updateOffAirMonitor();
    void OffAirTick();
    void showEncoderClock(const std::optional<encoder::ReadResult<encoder::EncoderClock>>& read);
    void showEncoderVersion(const std::optional<encoder::ReadResult<std::string>>& read);
    // The controls that show `field`.
    [[nodiscard]] std::vector<QWidget*> fieldControls(settings::Field field) const;

    encoder::EncoderLibrary& library_;
    Dialogs& dialogs_;
    bool endRequested_ = false;
    std::unique_ptr<widgets::FocusRules> focusRules_;
    // The settings file as the window last loaded, saved or followed it.
    struct SettingsSeen;
    std::unique_ptr<SettingsSeen> seen_;
    QTimer* followTimer_ = nullptr;
    // The encoder that answers.
    bool encoderAnswers_ = false;
    std::unique_ptr<encoder::EncoderSchedule> schedule_;
    QTimer* encoderTimer_ = nullptr;
    // The off-air input the settings name, and its receiver while "Вкл. монитор" is checked.
    std::optional<std::string> offAirInput_;
    std::unique_ptr<OffAirMonitor> offAir_;
    QTimer* offAirTimer_ = nullptr;
    ReadMarks* readMarks_ = nullptr;
    TimeSource now_ = [] { return std::chrono::system_clock::now(); };
};

}  // namespace kem::app
