// The application object: the window's state and its actions.
#include "shell/app.h"

#include "library/mp3_list_area.h"
#include "shell/asset_path.h"
#include "shell/home_folder.h"
#include "shell/icon_set.h"
#include "shell/ui_queue.h"
#include "tools/tool_keeper.h"

#include <QApplication>
#include <QFileInfo>
#include <QIcon>
#include <QImageReader>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QScreen>
#include <QScrollBar>
#include <QSlider>
#include <QTextCursor>
#include <cstdio>

YouTubeDownloaderApp::YouTubeDownloaderApp(QMainWindow* main_window,
                                           corvalt::platform::Platform platform)
    : root(main_window), platform_(std::move(platform)) {
    ui_queue_ = new corvalt::UiQueue(root);

    root->setWindowTitle(QStringLiteral("Corvalt - YouTube Channel MP3 Downloader"));
    // As large as the layout is drawn for, but never beyond the screen's work
    // area: at a 2x scale a 1200x800 window outgrows many screens.
    const QSize start_size(1200, 800);
    const QScreen* screen = root->screen();
    root->resize(screen != nullptr ? start_size.boundedTo(screen->availableGeometry().size())
                                   : start_size);
    set_app_icon();
    // Resizable in both directions, with no minimum or maximum of our own.
    root->setMinimumSize(0, 0);

    save_path.set(corvalt::default_save_path(corvalt::user_home_folder()));

    // No audio output is no reason not to start: the player reports it when asked to play.
    platform_.music->open_output();

    create_ui();
    // What the volume slider shows from the start is what the user hears.
    set_volume(static_cast<double>(vol_slider->value()) / vol_slider->maximum());
    // The audio output's thread tells of a stop; the window hears of it in turn.
    platform_.music->set_on_stopped([this] { post([this] { music_stopped(); }); });
    start_media_remote();

    start_tools();
}

void YouTubeDownloaderApp::start_tools() {
    corvalt::tools::KeeperEvents events;
    events.log = [this](const QString& line) { log_message(line); };
    events.progress = [this](double value) { set_progress(value); };
    tools_ = std::make_unique<corvalt::tools::ToolKeeper>(
        corvalt::tools::settings_from_environment(), std::move(events));
    corvalt::tools::ToolKeeper* keeper = tools_.get();
    platform_.ytdlp->set_command_source([keeper] { return keeper->ytdlp_command(); });
    tools_->check_at_start();
}

YouTubeDownloaderApp::~YouTubeDownloaderApp() {
    // No news of a stop may be posted for an object that is gone.
    platform_.music->set_on_stopped({});
}

void YouTubeDownloaderApp::set_app_icon() {
    const QString path = get_asset_path(QStringLiteral("assets/download.png"));
    const QFileInfo info(path);
    if (!info.exists()) {
        return;
    }
    QImageReader reader(path);
    const QImage image = reader.read();
    if (image.isNull()) {
        std::printf("Failed to load icon: %s\n", qPrintable(reader.errorString()));
        std::fflush(stdout);
        return;
    }
    const QIcon icon = corvalt::icon_set(image);
    root->setWindowIcon(icon);
    // Dialogs opened later take the application's icon.
    QApplication::setWindowIcon(icon);
}

void YouTubeDownloaderApp::log_message(const QString& message) {
    if (ui_queue_->on_ui_thread()) {
        append_log_line(message);
        return;
    }
    post([this, message] { append_log_line(message); });
}

void YouTubeDownloaderApp::append_log_line(const QString& message) {
    // log_text stays read-only: the program appends through its document, which
    // the read-only flag does not guard, and the user never can.
    QTextCursor cursor(log_text->document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(message + QLatin1Char('\n'));
    QScrollBar* bar = log_text->verticalScrollBar();
    bar->setValue(bar->maximum());
}

void YouTubeDownloaderApp::set_progress(double value) {
    if (ui_queue_->on_ui_thread()) {
        progress.set(value);
        return;
    }
    post([this, value] { progress.set(value); });
}

void YouTubeDownloaderApp::post(std::function<void()> task) {
    ui_queue_->post(std::move(task));
}

QString YouTubeDownloaderApp::ask_save_path() {
    return ui_queue_->ask<QString>([this] { return save_path.get(); });
}

bool YouTubeDownloaderApp::ask_keep_mp4() {
    return ui_queue_->ask<bool>([this] { return keep_mp4.get(); });
}
