// Entry of the test programs that need Qt: real widgets on the offscreen platform.
#include <gtest/gtest.h>

#include <QApplication>

#include <cstdlib>

int main(int argc, char** argv) {
    // Before the application object exists, or Qt picks a platform of its own.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // Qt wants a private runtime folder; the test runner may give none.
    if (!std::getenv("XDG_RUNTIME_DIR")) {
        static char runtime[] = "/tmp/kem_runtime_XXXXXX";
        if (mkdtemp(runtime))
            setenv("XDG_RUNTIME_DIR", runtime, 0);
    }
    testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
