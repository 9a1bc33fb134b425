// Test main for tests that need widgets: a QApplication on the offscreen
// platform, the program's theme, and SDL on its dummy audio driver unless the
// test's environment names another.
#include "shell/theme.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    ::testing::InitGoogleTest(&argc, argv);
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("corvalt"));
    corvalt::theme::apply_dark_blue(application);
    return RUN_ALL_TESTS();
}
