// A main window and the application object on the offscreen platform.
#include "support/app_fixture.h"

#include "support/wait.h"
#include "tools/tool_keeper.h"

#include <QPlainTextEdit>

namespace corvalt::test {

void AppFixture::SetUp() {
    const auto set = [this](const char* name, std::optional<std::string> value) {
        environment.push_back(std::make_unique<ScopedEnv>(name, value));
    };
    set("XDG_DATA_HOME", data_home.root().string());
    set("XDG_CACHE_HOME", cache_home.root().string());
    set("CORVALT_YTDLP_RELEASES", "http://127.0.0.1:1/yt-dlp/releases");
    set("CORVALT_DENO_RELEASES", "http://127.0.0.1:1/deno/releases");
    set("CORVALT_YTDLP_KEY", std::nullopt);
    set("CORVALT_YTDLP", std::nullopt);
    auto scripted = std::make_unique<ScriptedDialogs>();
    dialogs = scripted.get();
    platform.dialogs = std::move(scripted);
    auto recording = std::make_unique<RecordingBrowser>();
    browser = recording.get();
    platform.browser = std::move(recording);
    if (build_in_setup) {
        make_app();
        clear_tools_start();
    }
}

void AppFixture::clear_tools_start() {
    EXPECT_TRUE(wait_until([this] { return !app->tools().checking(); }, 60000));
    QCoreApplication::processEvents();  // the lines it posted before it ended
    app->log_text->clear();
}

void AppFixture::make_app() {
    window = std::make_unique<QMainWindow>();
    app = std::make_unique<YouTubeDownloaderApp>(window.get(), std::move(platform));
}

void AppFixture::TearDown() {
    // The application was given a raw pointer to the window, so it goes first.
    app.reset();
    window.reset();
}

}  // namespace corvalt::test
