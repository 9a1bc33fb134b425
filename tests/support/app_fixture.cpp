#include "support/app_fixture.h"

namespace corvalt::test {

void AppFixture::SetUp() {
    auto scripted = std::make_unique<ScriptedDialogs>();
    dialogs = scripted.get();
    platform.dialogs = std::move(scripted);
    auto recording = std::make_unique<RecordingBrowser>();
    browser = recording.get();
    platform.browser = std::move(recording);
    if (build_in_setup) {
        make_app();
    }
}

void AppFixture::make_app() {
    window = std::make_unique<QMainWindow>();
    app = std::make_unique<YouTubeDownloaderApp>(window.get(), std::move(platform));
}

void AppFixture::TearDown() {
    app.reset();
    window.reset();
}

}  // namespace corvalt::test
