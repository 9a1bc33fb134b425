#pragma once

#include "shell/app.h"
#include "support/fake_platform.h"
#include "support/qt_printers.h"

#include <gtest/gtest.h>

#include <QMainWindow>
#include <memory>

namespace corvalt::test {

// A main window and the application object on the offscreen platform, with the
// real audio, downloader and tag parts and scripted dialogs and browser.
class AppFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Builds the application now; call from a test to change the platform first.
    void make_app();

    platform::Platform platform = platform::Platform::system();
    ScriptedDialogs* dialogs = nullptr;   // owned by the application's platform
    RecordingBrowser* browser = nullptr;  // likewise
    std::unique_ptr<QMainWindow> window;
    std::unique_ptr<YouTubeDownloaderApp> app;
    bool build_in_setup = true;
};

}  // namespace corvalt::test
