// A real window over the real encoder library and a settings file in a temporary
// folder; message boxes are recorded instead of shown.
#pragma once

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include <QApplication>
#include <QTest>
#include <gtest/gtest.h>

#include "encoder_library.h"
#include "mainform.h"
#include "recording_dialogs.h"
#include "scoped_env.h"
#include "temp_dir.h"

namespace kem::test {

class WindowFixture : public testing::Test {
protected:
    void SetUp() override { useSettingsFile(settingsPath()); }
    void TearDown() override {
        form_.reset();
        settingsEnv_.reset();
    }

    // Points the library at another settings file until the test ends.
    void useSettingsFile(const std::string& path) {
        settingsEnv_.reset();
        settingsEnv_.emplace("RDS_DLL_INI", path);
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
    std::optional<ScopedEnv> settingsEnv_;
};

}  // namespace kem::test
