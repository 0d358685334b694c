// The program's one window. It holds nothing but its controls: every handler reads
// the controls when it needs a value and calls the encoder library for everything
// that leaves the process.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include <QWidget>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;

namespace kem::encoder {
class EncoderLibrary;
struct Configuration;
struct Notices;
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
    // Closes up the eight fragments of the output text and shows it on the control line.
    void RepackOutText();
    // Takes up what another program stored in the settings file since the window last loaded,
    // saved or followed it: every field the operator has not edited since shows the stored
    // value. Runs every second, and before "Записать".
    void FollowSettingsFile();

    // Whether an AF field shows the red of an invalid frequency.
    [[nodiscard]] static bool isMarkedInvalid(const widgets::MaskEdit* field);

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
    // Writes `field` of `c` into its controls.
    void showField(const encoder::Configuration& c, settings::Field field);
    // The window now shows the settings file as it is: nothing is edited.
    void rememberSettings();

    encoder::EncoderLibrary& library_;
    Dialogs& dialogs_;
    bool endRequested_ = false;
    std::unique_ptr<widgets::FocusRules> focusRules_;
    // The settings file as the window last loaded, saved or followed it.
    struct SettingsSeen;
    std::unique_ptr<SettingsSeen> seen_;
    QTimer* followTimer_ = nullptr;
};

}  // namespace kem::app
