// Message boxes that record what they would show, for tests of the window.
#pragma once

#include <vector>

#include <QString>

#include "dialogs.h"

namespace kem::test {

// Message boxes that record what they would show, and whether they would wait.
class RecordingDialogs final : public app::Dialogs {
public:
    struct Box {
        bool error;
        QString text;
        bool waited;
    };
    std::vector<Box> boxes;

    void showMessage(const QString& text) override { boxes.push_back({false, text, !endPending_}); }
    void showError(const QString& message) override {
        boxes.push_back({true, message, !endPending_});
    }
    void setEndPending() override { endPending_ = true; }

private:
    bool endPending_ = false;
};

}  // namespace kem::test
