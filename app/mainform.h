// The program's one window. It holds nothing but its controls: every handler reads
// the controls when it needs a value and calls the encoder library for everything
// that leaves the process.
#pragma once

#include <QWidget>

#include <functional>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace kem::encoder {
class EncoderLibrary;
}

namespace kem::app {

class Dialogs;

class TMainForm : public QWidget {
    Q_OBJECT

public:
    static constexpr int kClientWidth = 735;
    static constexpr int kClientHeight = 582;
    static constexpr int kMinimumLibraryVersion = 172;

    // Builds the window and runs FormCreate.
    TMainForm(encoder::EncoderLibrary& library, Dialogs& dialogs, QWidget* parent = nullptr);

    // True once FormCreate asked the application to end.
    [[nodiscard]] bool endRequested() const { return endRequested_; }

    // Runs a handler as the window's events do: an error it raises is shown in the error
    // box, and what the handler did before it stays done.
    void dispatch(const std::function<void()>& handler);

    // Handlers.
    void FormCreate();
    void ReadFileConfigButtonClick();
    void TimeButtonClick();

    // The controls, by group box in tab order.
    QGroupBox* RDSGroupBox;
    QLabel* PSLabel;
    QLineEdit* PSMaskEdit;
    QLabel* PILabel;
    QLineEdit* PIMaskEdit;
    QCheckBox* TPCheckBox;
    QCheckBox* TACheckBox;
    QCheckBox* MSCheckBox;
    QCheckBox* STCheckBox;
    QCheckBox* AHCheckBox;
    QCheckBox* CompCheckBox;
    QCheckBox* NoSPTYCheckBox;
    QLabel* PTYLabel;
    QComboBox* PTYComboBox;
    QGroupBox* AFGroupBox;
    QLineEdit* AF1MaskEdit;
    QLineEdit* AF2MaskEdit;
    QLineEdit* AF3MaskEdit;

    QGroupBox* TextGroupBox;
    QLabel* TimeScrollLabel;
    QLineEdit* TimeSwitchMaskEdit;
    QLabel* SymbNumLabel;
    QLineEdit* SymbNumMaskEdit;
    QCheckBox* WordCheckBox;
    QLabel* OutTextLabel;
    QLineEdit* OutTextMaskEdit1;
    QLineEdit* OutTextMaskEdit2;
    QLineEdit* OutTextMaskEdit3;
    QLineEdit* OutTextMaskEdit4;
    QLineEdit* OutTextMaskEdit5;
    QLineEdit* OutTextMaskEdit6;
    QLineEdit* OutTextMaskEdit7;
    QLineEdit* OutTextMaskEdit8;
    QLabel* ControlTextLabel;
    QLineEdit* OutTextEdit;

    QGroupBox* TimeGroupBox;
    QLabel* TimeLabel;
    QLineEdit* CoderTimeEdit;
    QCheckBox* TimeCheckBox;
    QPushButton* TimeButton;

    QGroupBox* PortGroupBox;
    QComboBox* PortComboBox;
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

    encoder::EncoderLibrary& library_;
    Dialogs& dialogs_;
    bool endRequested_ = false;
};

}  // namespace kem::app
