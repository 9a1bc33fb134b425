// The application with a loopback feed and an empty save folder.
#include "download_fixture.h"

#include "support/wait.h"

#include <QMainWindow>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

namespace corvalt::test {

void DownloadWindowTest::SetUp() {
    if (const auto missing = missing_download_tools()) {
        GTEST_SKIP() << missing->toStdString();
    }
    AppFixture::SetUp();
    feed = std::make_unique<LoopbackFeed>();
    QString error;
    ASSERT_TRUE(feed->start(&error)) << error.toStdString();
    temp_env.emplace("TMPDIR", temp_root.root().string());
    cache_env.emplace("XDG_CACHE_HOME", cache_root.root().string());
    if (app) {
        show_app();
    }
}

void DownloadWindowTest::show_app() {
    window->show();
    app->save_path.set(QString::fromStdString(save_root.root().string()));
}

void DownloadWindowTest::TearDown() {
    // A run still going would outlive the application it reports to.
    if (app && app->download_button->text() == QStringLiteral("Stop Download")) {
        app->stop_download = true;
        wait_for_end();
    }
    AppFixture::TearDown();
    feed.reset();
}

void DownloadWindowTest::click_download() {
    QTest::mouseClick(app->download_button, Qt::LeftButton);
}

void DownloadWindowTest::run_download(const QString& address) {
    app->channel_url.set(address);
    click_download();
    ASSERT_EQ(app->download_button->text(), QStringLiteral("Stop Download"));
    ASSERT_TRUE(wait_for_end()) << "the run did not end";
}

bool DownloadWindowTest::wait_for_end(int timeout_ms) {
    return wait_until(
        [this] {
            return app->download_button->text() == QStringLiteral("Download Channel as MP3");
        },
        timeout_ms);
}

QStringList DownloadWindowTest::log_lines() const {
    QStringList lines = app->log_text->toPlainText().split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty()) {
        lines.removeLast();
    }
    return lines;
}

std::set<std::string> DownloadWindowTest::names_in(const std::filesystem::path& folder) {
    std::set<std::string> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

std::set<std::string> DownloadWindowTest::run_folders() const {
    std::set<std::string> names = names_in(cache_root.root() / "corvalt/runs");
    names.erase(".lock");
    return names;
}

YtdlpTestPlugin::YtdlpTestPlugin(const std::filesystem::path& config_root,
                                 const std::filesystem::path& source)
    : config_("XDG_CONFIG_HOME", config_root.string()), no_cache_("PYTHONDONTWRITEBYTECODE", "1") {
    const auto folder = config_root / "yt-dlp/plugins/corvalt_test/yt_dlp_plugins/extractor";
    std::filesystem::create_directories(folder);
    std::filesystem::copy_file(source, folder / source.filename());
}

}  // namespace corvalt::test
