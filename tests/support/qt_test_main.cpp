// Entry of the test programs that need Qt: real widgets on the offscreen platform.
#include <cstdlib>

#include <QApplication>
#include <gtest/gtest.h>

#include "temp_dir.h"

int main(int argc, char** argv) {
    // Before the application object exists, or Qt picks a platform of its own.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    kem::test::ensureRuntimeDir();
    testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
