// The application's download actions: starting a run, its body on the download
// worker, the stop request and the progress callback.
#include "download/download_cancelled.h"
#include "download/download_run.h"
#include "download/progress_value.h"
#include "shell/app.h"
#include "shell/theme.h"
#include "tools/tool_keeper.h"

#include <QMainWindow>
#include <QPushButton>
#include <thread>

namespace {

// The download button's action is whichever of the two its state gives.
void set_download_action(YouTubeDownloaderApp* app, QPushButton* button, const QString& caption,
                         const QString& colour, void (YouTubeDownloaderApp::*action)()) {
    button->setText(caption);
    corvalt::theme::set_button_colour(button, colour);
    QObject::disconnect(button, &QPushButton::clicked, nullptr, nullptr);
    QObject::connect(button, &QPushButton::clicked, button, [app, action] { (app->*action)(); });
}

}  // namespace

void YouTubeDownloaderApp::start_download() {
    const QString url = channel_url.get().trimmed();
    if (url.isEmpty()) {
        platform_.dialogs->show_error(root, QStringLiteral("Error"),
                                      QStringLiteral("Please enter a YouTube channel URL."));
        return;
    }
    set_progress(0.0);
    log_message(QStringLiteral("Initializing..."));
    stop_download = false;
    set_download_action(this, download_button, QStringLiteral("Stop Download"),
                        QStringLiteral("red"), &YouTubeDownloaderApp::stop_download_func);
    // The choice as it stands at the click, taken here on the window's thread.
    std::thread([this, url, cookies = browser_cookies()] {
        download_channel(url, cookies);
    }).detach();
}

void YouTubeDownloaderApp::stop_download_func() {
    stop_download = true;
    log_message(QStringLiteral("Stopping download..."));
}

void YouTubeDownloaderApp::download_channel(const QString& url,
                                            const std::optional<corvalt::BrowserProfile>& cookies) {
    corvalt::DownloadHooks hooks;
    hooks.log = [this](const QString& line) { log_message(line); };
    hooks.ask_save_path = [this] { return ask_save_path(); };
    hooks.ask_keep_download = [this] { return ask_keep_mp4(); };
    hooks.set_run_folder = [this](const Path& folder) {
        const std::lock_guard lock(dirs_mutex);
        current_save_dir = folder;
    };
    hooks.set_total = [this](int total) { total_videos = total; };
    hooks.set_current = [this](int current) { current_video = current; };
    hooks.stop_requested = [this] { return stop_download.load(); };
    hooks.on_progress = [this](const corvalt::ProgressReport& report) { progress_hook(report); };
    hooks.show_success = [this] {
        post([this] {
            platform_.dialogs->show_info(root, QStringLiteral("Success"),
                                         QStringLiteral("Download Complete"));
        });
    };
    hooks.show_failure = [this](const QString& text) {
        post([this, text] { platform_.dialogs->show_error(root, QStringLiteral("Error"), text); });
    };
    hooks.end = [this] {
        post([this] {
            std::optional<Path> folder;
            {
                const std::lock_guard lock(dirs_mutex);
                if (current_save_dir) {
                    displayed_dir = current_save_dir;
                    folder = current_save_dir;
                }
            }
            if (folder) {
                show_mp3_list(folder);
            }
        });
        post([this] { _reset_download_ui(); });
    };
    hooks.prepare_tools = [this](const QString& address) {
        tools_->before_run(
            address, [this](const QString& line) { log_message(line); },
            [this] { return stop_download.load(); });
    };
    hooks.repair_tools = [this](corvalt::FailureKind kind) {
        return kind == corvalt::FailureKind::NoJsRuntime ? tools_->repair_deno_now()
                                                         : tools_->update_ytdlp_now();
    };
    corvalt::DownloadRun(*platform_.ytdlp, std::move(hooks), cookies).run(url);
}

void YouTubeDownloaderApp::_reset_download_ui() {
    set_progress(0.0);
    set_download_action(this, download_button, QStringLiteral("Download Channel as MP3"),
                        QString::fromLatin1(corvalt::theme::kButtonColour),
                        &YouTubeDownloaderApp::start_download);
    stop_download = false;
}

void YouTubeDownloaderApp::progress_hook(const corvalt::ProgressReport& report) {
    if (stop_download) {
        throw DownloadCancelled("Stopped");
    }
    if (const auto value = corvalt::progress_value(report)) {
        set_progress(*value);
    }
}
