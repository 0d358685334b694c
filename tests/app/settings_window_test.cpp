// The window's settings: loaded at start and by "Прочитать из файла", saved by
// "Записать", through the real library and a real settings file.
#include <filesystem>

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>

#include "completing_combo_box.h"
#include "mask_edit.h"
#include "rds_dll.h"
#include "window_fixture.h"

namespace {

using kem::app::TMainForm;

// Everything the operator can set, as the window shows it.
struct WindowValues {
    QString port, ps, pi, controlLine, switchTime, symbolCount, pty;
    std::vector<QString> fragments, af;
    std::vector<bool> checks;
    int ptyIndex;
    bool symbolCountVisible;

    // Compares member by member, so a test can check a whole window against an earlier one. The
    // int and the bool have no initial value: a member added here must also be set in valuesOf(),
    // or the comparison reads an undefined value.
    bool operator==(const WindowValues&) const = default;
};

// Takes a snapshot that stays valid after the window changes or is replaced. The tests address the
// vectors by position, so the order of the lists below is part of the contract.
WindowValues valuesOf(const TMainForm& f) {
    WindowValues v;
    v.port = f.PortComboBox->currentText();
    v.ps = f.PSMaskEdit->value();
    v.pi = f.PIMaskEdit->value();
    v.controlLine = f.OutTextEdit->text();
    v.switchTime = f.TimeSwitchMaskEdit->value();
    v.symbolCount = f.SymbNumMaskEdit->value();
    v.pty = f.PTYComboBox->currentText();
    v.ptyIndex = f.PTYComboBox->currentIndex();
    for (auto* fragment :
         {f.OutTextMaskEdit1, f.OutTextMaskEdit2, f.OutTextMaskEdit3, f.OutTextMaskEdit4,
          f.OutTextMaskEdit5, f.OutTextMaskEdit6, f.OutTextMaskEdit7, f.OutTextMaskEdit8})
        v.fragments.push_back(fragment->value());
    for (auto* af : {f.AF1MaskEdit, f.AF2MaskEdit, f.AF3MaskEdit})
        v.af.push_back(af->value());
    // The order matters to the tests: index 7 is WordCheckBox, 8 TimeCheckBox and 9 OutCheckBox. A
    // new box belongs at the end.
    for (auto* box :
         {f.TPCheckBox, f.TACheckBox, f.MSCheckBox, f.STCheckBox, f.AHCheckBox, f.CompCheckBox,
          f.NoSPTYCheckBox, f.WordCheckBox, f.TimeCheckBox, f.OutCheckBox})
        v.checks.push_back(box->isChecked());
    // Asks whether the field itself is hidden, whatever the state of the window around it.
    // isVisible() would also be false if the window weren't shown.
    v.symbolCountVisible = f.SymbNumMaskEdit->isVisibleTo(f.SymbNumMaskEdit->parentWidget());
    return v;
}

class SettingsWindowTest : public kem::test::WindowFixture {
protected:
    // A station's settings as the library stores them.
    void storeStation() {
        // A path with nothing behind it. The port can't be opened, which gives the tests that save
        // a predictable error message and keeps them away from real devices.
        SaveStIniFile(dir_.file("no-encoder-here").c_str(), 1);
        SaveStIniFile("KEM FM  ", 2);
        SaveStIniFile("C2a1", 3);
        SaveStIniFile("KEM FM 101.5 - THE SOUND", 4);
        // Pairs of key and value. Keys 1 to 7 are the check boxes from TP to NoSPTY, 8 is the
        // index of the programme type, 9 to 11 are the frequencies with 224 for an empty one, 13
        // is the switch time, 14 the symbol count, 15 word mode, and 16 and 17 are the clock and
        // monitor boxes.
        const std::pair<int, int> numbers[] = {
            {1, 1},    {2, 0},    {3, 1},    {4, 1},  {5, 0},  {6, 1},  {7, 0},  {8, 10},
            {9, 1015}, {10, 876}, {11, 224}, {13, 7}, {14, 3}, {15, 0}, {16, 1}, {17, 1}};
        // The library takes the value first and the key second, the reverse of the pairs above.
        for (const auto& [key, value] : numbers)
            SaveInIniFile(value, key);
    }

    // Works on the fixture's current window, so start() must have been called before.
    void pressSave() { QTest::mouseClick(form_->SaveConfigButton, Qt::LeftButton); }
};

TEST_F(SettingsWindowTest, StartLoadsEveryFieldAndSaveThenLoadRestoresThem) {
    storeStation();
    TMainForm& form = start();
    const WindowValues loaded = valuesOf(form);
    EXPECT_EQ(loaded.ps, "KEM FM  ");
    EXPECT_EQ(loaded.pi, "C2a1") << "a loaded PI keeps the case of its letters";
    // The text is cut into pieces of eight characters: "KEM FM 1", "01.5 - T" and "HE SOUND".
    EXPECT_EQ(loaded.fragments[0], "KEM FM 1");
    EXPECT_EQ(loaded.fragments[2], "HE SOUND");
    EXPECT_EQ(loaded.controlLine, "KEM FM 101.5 - THE SOUND");
    EXPECT_EQ(loaded.af, (std::vector<QString>{"1015", "876", ""}));
    EXPECT_EQ(loaded.ptyIndex, 10);
    EXPECT_EQ(loaded.pty, "Pop Music");
    EXPECT_EQ(loaded.switchTime, "7 ");
    EXPECT_EQ(loaded.symbolCount, "3");
    EXPECT_EQ(loaded.checks, (std::vector<bool>{1, 0, 1, 1, 0, 1, 0, 0, 1, 1}));

    const std::string before = kem::test::readFile(settingsPath());
    pressSave();
    // The one box is the port error. It doesn't keep the settings from being saved, and the file
    // is compared next.
    ASSERT_EQ(dialogs_.boxes.size(), 1u);
    EXPECT_TRUE(dialogs_.boxes[0].text.startsWith(QStringLiteral("Ошибка открытия порта (")))
        << dialogs_.boxes[0].text.toStdString();
    EXPECT_EQ(kem::test::readFile(settingsPath()), before)
        << "saving what was loaded changes nothing";
    EXPECT_EQ(valuesOf(start()), loaded);
}

TEST_F(SettingsWindowTest, EmptyOutputTextComesBackAsTheDefaults) {
    storeStation();
    // The empty string 4 is what sets off the defaults. The 9 and the 3 stored below differ from
    // the default time 5 and count 6, so the test can tell that they are overridden.
    SaveStIniFile("", 4);
    SaveInIniFile(9, 13);
    SaveInIniFile(3, 14);
    const WindowValues v = valuesOf(start());
    EXPECT_EQ(v.fragments[0], "*MEDVED*");
    EXPECT_EQ(v.controlLine, "*MEDVED*");
    EXPECT_EQ(v.switchTime, "5 ");
    EXPECT_TRUE(v.checks[7]) << "word mode on";
    EXPECT_FALSE(v.symbolCountVisible);
    EXPECT_EQ(v.symbolCount, "6");
    // Nothing was saved by hand here: the load itself writes the default text, time and word mode
    // back to the file.
    EXPECT_STREQ(ReadStIniFile(4), "*MEDVED*");
    EXPECT_EQ(ReadDigIniFile(13), 5);
    EXPECT_EQ(ReadDigIniFile(15), 1);
}

TEST_F(SettingsWindowTest, LongStoredTextShowsWholeOnTheControlLineAndIsSavedAt64Bytes) {
    storeStation();
    std::string seventy;
    // The letters run from A to Z and start again, so a shifted cut would show. The last field
    // holds characters 56 to 63, "EFGHIJKL".
    for (int i = 0; i < 70; ++i)
        seventy += static_cast<char>('A' + i % 26);
    SaveStIniFile(seventy.c_str(), 4);
    TMainForm& form = start();
    const WindowValues v = valuesOf(form);
    EXPECT_EQ(v.controlLine.toStdString(), seventy);
    EXPECT_EQ(v.fragments[7].toStdString(), seventy.substr(56, 8));
    pressSave();
    // Eight fields of eight characters make 64. The six characters beyond them are seen on the
    // control line but are lost by a save.
    EXPECT_EQ(std::string(ReadStIniFile(4)), seventy.substr(0, 64));
}

TEST_F(SettingsWindowTest, NoProgrammeTypeAndEmptyFrequenciesAreStoredAsTheirMarkers) {
    storeStation();
    TMainForm& form = start();
    // AF2 was loaded as 876 and the type as 10, so both markers checked below must come from this
    // save. AF3 was empty from the start and keeps its 224.
    form.AF2MaskEdit->write(QString());
    form.PTYComboBox->setCurrentIndex(-1);
    pressSave();
    EXPECT_EQ(ReadDigIniFile(8), -1);
    EXPECT_EQ(ReadDigIniFile(10), 224);
    EXPECT_EQ(ReadDigIniFile(11), 224);

    // Loading -1 into a box with an item selected clears the selection and the text.
    SaveInIniFile(4, 8);
    // An item has to be selected first, or the -1 loaded afterwards would have nothing to clear.
    start();
    EXPECT_EQ(form_->PTYComboBox->currentIndex(), 4);
    EXPECT_EQ(form_->PTYComboBox->currentText(), "Sport");
    SaveInIniFile(-1, 8);
    QTest::mouseClick(form_->ReadFileConfigButton, Qt::LeftButton);
    EXPECT_EQ(form_->PTYComboBox->currentIndex(), -1);
    // Differs from a fresh window, where a stored -1 leaves "None" in the box. The text is emptied
    // when a load takes a selection away.
    EXPECT_EQ(form_->PTYComboBox->currentText(), "");
    EXPECT_EQ(form_->AF2MaskEdit->value(), "") << "224 loads as an empty field";
}

TEST_F(SettingsWindowTest, LoadingTurnsWordModeOnAndOffAsTheSettingsSay) {
    storeStation();
    SaveInIniFile(1, 15);
    TMainForm& form = start();
    EXPECT_EQ(form.SymbNumMaskEdit->value(), "6") << "turned on by the load: the count becomes 6";
    // Stored again so that the file holds a count other than the 6 in the field. The reload then
    // shows whether the 6 is set on each load or just when word mode goes from off to on.
    SaveInIniFile(3, 14);
    QTest::mouseClick(form.ReadFileConfigButton, Qt::LeftButton);
    EXPECT_EQ(form.SymbNumMaskEdit->value(), "3") << "already on: the loaded count stays, hidden";
    EXPECT_FALSE(form.SymbNumMaskEdit->isVisibleTo(&form));
    SaveInIniFile(0, 15);
    QTest::mouseClick(form.ReadFileConfigButton, Qt::LeftButton);
    EXPECT_TRUE(form.SymbNumMaskEdit->isVisibleTo(&form));
    EXPECT_EQ(form.SymbNumMaskEdit->value(), "3");
}

// Another program (kem-rds-ctl text, a playout system) stores values while the window is open.
TEST_F(SettingsWindowTest, WindowFollowsTheFileAndKeepsOnlyTheOperatorsEdits) {
    storeStation();
    TMainForm& form = start();
    form.PSMaskEdit->write(QStringLiteral("MY NAME "));  // the operator's edit

    // These calls go past the window straight to the settings file, which is how a change made by
    // another program looks to it.
    SaveStIniFile("NEWS AT NINE", 4);
    SaveStIniFile("OTHER   ", 2);
    SaveInIniFile(1, 2);  // TA
    // The wait keeps the event loop running, so the window can notice the change by itself. No
    // button is pressed.
    EXPECT_TRUE(QTest::qWaitFor([&] { return form.OutTextEdit->text() == "NEWS AT NINE"; }, 5000))
        << "the window shows the stored text within a few seconds";
    // The first field takes "NEWS AT " with its trailing space, the second the rest.
    EXPECT_EQ(form.OutTextMaskEdit2->value(), "NINE");
    EXPECT_TRUE(form.TACheckBox->isChecked());
    EXPECT_EQ(form.PSMaskEdit->value(), "MY NAME ") << "the operator's edit stays";
    EXPECT_TRUE(dialogs_.boxes.empty());

    // Stored just before the press, before the window looked again: the press shows it, then
    // writes it, never the text the window showed before.
    SaveStIniFile("WEATHER", 4);
    // There is deliberately no wait before the press. If the press wrote the window's values
    // without reading the file first, "NEWS AT NINE" would overwrite the new text.
    pressSave();
    EXPECT_EQ(form.OutTextEdit->text(), "WEATHER");
    EXPECT_STREQ(ReadStIniFile(4), "WEATHER");
    // On a conflict over the same key the operator's edit wins: "OTHER   " was stored later but is
    // replaced by the save.
    EXPECT_STREQ(ReadStIniFile(2), "MY NAME ");
    EXPECT_EQ(ReadDigIniFile(2), 1);
    EXPECT_EQ(ReadDigIniFile(13), 7) << "the fields nobody changed are saved as they were";
}

TEST_F(SettingsWindowTest, PortBoxStoresTheUsersChoiceAtOnceButNotTheProgramsText) {
    storeStation();
    // Copied into a string of its own, so that later calls to the library can't change what the
    // test compares with.
    const std::string stored = ReadStIniFile(1);
    TMainForm& form = start();
    EXPECT_EQ(ReadStIniFile(1), stored) << "setting the text at start stores nothing";

    QTest::mouseClick(form.PortButton, Qt::LeftButton);
    // How many ports are found depends on the machine, so the test compares two counts instead of
    // expecting a number.
    const int listed = form.PortComboBox->count();
    EXPECT_EQ(form.PortComboBox->currentText().toStdString(), stored) << "the text stays";
    QTest::mouseClick(form.PortButton, Qt::LeftButton);
    EXPECT_EQ(form.PortComboBox->count(), listed) << "a second press doesn't duplicate items";

    form.PortComboBox->setFocus();
    form.PortComboBox->lineEdit()->selectAll();
    QTest::keyClicks(form.PortComboBox, "/dev/ttyUSB7");
    // No save is pressed in this test. The port is the one setting checked here that doesn't wait
    // for it.
    EXPECT_STREQ(ReadStIniFile(1), "/dev/ttyUSB7") << "an edit is stored at once";
}

}  // namespace

namespace {

// The first start after installing: no settings file of the user's, the package's default file
// in the system's configuration folder. The window starts without a message, shows the defaults
// (the AF fields empty and not marked, no port), and its first save writes the user's file.
TEST_F(SettingsWindowTest, FirstStartShowsThePackagesDefaultsAndTheFirstSaveWritesTheUsersFile) {
    // The fixture's own choice of settings file has to go first, so that the folders set below
    // decide which file is used. With no XDG_CONFIG_HOME the user's configuration folder is
    // .config under HOME.
    settingsEnv_.reset();
    const kem::test::ScopedEnv noIni("RDS_DLL_INI", nullptr);
    const kem::test::ScopedEnv home("HOME", dir_.file("home"));
    const kem::test::ScopedEnv configHome("XDG_CONFIG_HOME", nullptr);
    const kem::test::ScopedEnv configDirs("XDG_CONFIG_DIRS", dir_.file("xdg"));
    const std::string system = dir_.file("xdg/kem_rds/rds_dll.ini");
    std::filesystem::create_directories(dir_.file("xdg/kem_rds"));
    const std::string defaults = kem::test::readFile(KEM_DEFAULT_SETTINGS_FILE);
    // With empty defaults the comparison after the save would prove nothing.
    ASSERT_FALSE(defaults.empty());
    kem::test::writeFile(system, defaults);
    const std::string userFile = dir_.file("home/.config/kem_rds/rds_dll.ini");

    TMainForm& form = start();
    EXPECT_TRUE(dialogs_.boxes.empty());
    EXPECT_FALSE(form.endRequested());
    const WindowValues v = valuesOf(form);
    EXPECT_EQ(v.af, (std::vector<QString>{"", "", ""}));
    // An empty frequency is a valid entry here, so the defaults must not start the operator off
    // with fields marked as wrong.
    for (auto* af : {form.AF1MaskEdit, form.AF2MaskEdit, form.AF3MaskEdit})
        EXPECT_FALSE(TMainForm::isMarkedInvalid(af)) << af->objectName().toStdString();
    EXPECT_EQ(v.port, "");
    EXPECT_EQ(v.pty, "None");
    EXPECT_EQ(v.controlLine, "*MEDVED*");
    EXPECT_EQ(v.switchTime, "5 ");
    EXPECT_TRUE(v.checks[7]) << "word mode on";
    EXPECT_FALSE(std::filesystem::exists(userFile)) << "the load stores nothing";

    pressSave();
    // The save goes to the user's file and leaves the package's file as it was, byte for byte.
    EXPECT_EQ(kem::test::readFile(system), defaults);
    ASSERT_TRUE(std::filesystem::exists(userFile));
    EXPECT_EQ(ReadDigIniFile(9), 224);
    // This start finds the user's file, so equal values show that the save lost none of the
    // defaults.
    EXPECT_EQ(valuesOf(start()), v);
}

}  // namespace
