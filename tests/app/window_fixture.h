// A real window over the real encoder library and a settings file in a temporary
// folder; message boxes are recorded instead of shown.
#pragma once

#include "encoder_library.h"
#include "mainform.h"
#include "recording_dialogs.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include <cstdlib>
#include <memory>

namespace kem::test {

class WindowFixture : public testing::Test {
protected:
    void SetUp() override { setenv("RDS_DLL_INI", settingsPath().c_str(), 1); }
    void TearDown() override {
        form_.reset();
        unsetenv("RDS_DLL_INI");
    }

    [[nodiscard]] std::string settingsPath() const { return dir_.file("rds_dll.ini"); }

    // Starts the program's window as the program does: its creation loads the settings.
    app::TMainForm& start() {
        form_.reset();
        dialogs_.boxes.clear();
        form_ = std::make_unique<app::TMainForm>(*library_, dialogs_);
        form_->show();
        form_->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(form_.get()));
        return *form_;
    }

    TempDir dir_;
    std::unique_ptr<encoder::EncoderLibrary> library_ = encoder::linkedRdsDll();
    RecordingDialogs dialogs_;
    std::unique_ptr<app::TMainForm> form_;
};

}  // namespace kem::test
