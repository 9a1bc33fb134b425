#pragma once

#include "shell/app.h"
#include "support/fake_platform.h"
#include "support/qt_printers.h"
#include "support/scoped_env.h"
#include "support/temp_tree.h"

#include <gtest/gtest.h>

#include <QMainWindow>
#include <memory>
#include <vector>

namespace corvalt::test {

// A main window and the application object on the offscreen platform, with the
// real audio, downloader and tag parts and scripted dialogs and browser. The
// program's own tools live in a temporary folder and their release addresses
// lead to a closed port on 127.0.0.1, so no test writes into the real home or
// reaches out to the internet; a test may point them elsewhere before make_app().
class AppFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Builds the application now; call from a test to change the platform first.
    void make_app();
    // Waits for the check of our tools at start to end and clears the log of
    // what it said (that the runs use the yt-dlp on PATH, since the release
    // addresses lead nowhere), so that a test's log holds its own lines.
    void clear_tools_start();

    TempTree data_home;
    TempTree cache_home;  // $XDG_CACHE_HOME: runs' staging, the covers the desktop is shown
    std::vector<std::unique_ptr<ScopedEnv>> environment;
    platform::Platform platform = platform::Platform::system();
    ScriptedDialogs* dialogs = nullptr;   // owned by the application's platform
    RecordingBrowser* browser = nullptr;  // likewise
    std::unique_ptr<QMainWindow> window;
    std::unique_ptr<YouTubeDownloaderApp> app;
    bool build_in_setup = true;
};

}  // namespace corvalt::test
