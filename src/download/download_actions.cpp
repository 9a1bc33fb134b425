// The application's download actions: starting a run, its body on the download
// worker, the stop request, the progress and what the desktop is told.
#include "download/report/desktop_report.h"
#include "download/report/progress_value.h"
#include "download/run/download_run.h"
#include "download/run/run_settings.h"
#include "shell/app.h"
#include "shell/theme.h"
#include "shell/ui_queue.h"
#include "tools/tool_keeper.h"

#include <QApplication>
#include <QMainWindow>
#include <QPushButton>
#include <thread>

namespace {

// The download button's action is whichever of the two its state gives.
void set_download_action(YouTubeDownloaderApp* app, QPushButton* button, const QString& caption,
                         const QString& colour, void (YouTubeDownloaderApp::*action)()) {
    button->setText(caption);
    corvalt::theme::set_button_colour(button, colour);
    // Drops every connection of clicked. Without this, each change of state would add a handler,
    // and one click would run both the start and the stop.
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
    download_active = true;
    set_download_action(this, download_button, QStringLiteral("Stop Download"),
                        QStringLiteral("red"), &YouTubeDownloaderApp::stop_download_func);
    // The choice as it stands at the click, taken here on the window's thread.
    std::thread([this, url, cookies = browser_cookies()] {
        download_channel(url, cookies);
    }).detach();
}

void YouTubeDownloaderApp::stop_download_func() {
    // Only raises the flag; the worker notices it through stop_requested or at its next progress
    // report. The button keeps its stop action until the run's end resets it.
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
    hooks.set_total = [this](int total) {
        total_videos = total;
        show_run_progress(corvalt::overall_progress(0, total, 0.0));
    };
    hooks.set_current = [this](int current) {
        current_video = current;
        show_run_progress(corvalt::overall_progress(current, total_videos, 0.0));
    };
    hooks.stop_requested = [this] { return stop_download.load(); };
    hooks.on_progress = [this](const corvalt::ProgressReport& report) { progress_hook(report); };
    hooks.list_finished = [this](const QString& channel, int downloaded, int failed) {
        post([this, channel, downloaded, failed] { report_run_end(channel, downloaded, failed); });
    };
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
        post([this] {
            show_run_progress(std::nullopt);
            _reset_download_ui();
        });
    };
    corvalt::RunTools tools;
    tools.prepare = [this](const QString& address) {
        tools_->before_run(
            address, [this](const QString& line) { log_message(line); },
            [this] { return stop_download.load(); });
    };
    tools.browser_cookies_refusal = [this] { return tools_->browser_cookies_refusal(); };
    tools.repair = [this](corvalt::FailureKind kind) {
        return kind == corvalt::FailureKind::NoJsRuntime ? tools_->repair_deno_now()
                                                         : tools_->update_ytdlp_now();
    };
    // The settings as the environment holds them when the run starts.
    corvalt::DownloadRun(*platform_.ytdlp, std::move(hooks), corvalt::read_run_settings(), cookies,
                         std::move(tools))
        .run(url);
}

void YouTubeDownloaderApp::_reset_download_ui() {
    set_progress(0.0);
    set_download_action(this, download_button, QStringLiteral("Download Channel as MP3"),
                        QString::fromLatin1(corvalt::theme::kButtonColour),
                        &YouTubeDownloaderApp::start_download);
    stop_download = false;
    download_active = false;
}

void YouTubeDownloaderApp::progress_hook(const corvalt::ProgressReport& report) {
    if (const auto value = corvalt::progress_value(report)) {
        set_progress(*value);
        show_run_progress(corvalt::overall_progress(current_video, total_videos, *value));
    }
}

void YouTubeDownloaderApp::show_run_progress(std::optional<double> overall) {
    // A call from the worker posts itself to the window's thread and returns. The filter's state
    // is thus touched on one thread only and needs no lock.
    if (!ui_queue_->on_ui_thread()) {
        post([this, overall] { show_run_progress(overall); });
        return;
    }
    // The filter compares with the last value sent, not the last one seen, so small moves add up:
    // after 0.250, 0.253 is held back and 0.256 goes out. The desktop is tested first because
    // should_send() records the value as sent.
    if (platform_.desktop && launcher_progress_.should_send(overall)) {
        platform_.desktop->show_launcher_progress(overall);
    }
}

void YouTubeDownloaderApp::report_run_end(const QString& channel, int downloaded, int failed) {
    // Judged before the run's box opens, which would take the focus. Another
    // program at the front leaves no window of ours active.
    const bool active = QGuiApplication::applicationState() == Qt::ApplicationActive;
    // Both must hold to keep quiet: if the application is active but another of its windows has
    // the focus, the notification still goes out.
    if (platform_.desktop && corvalt::notify_at_run_end(active, root->isActiveWindow())) {
        const QString summary = channel.isEmpty() ? QStringLiteral("Download finished") : channel;
        platform_.desktop->notify(summary, corvalt::run_end_text(downloaded, failed));
    }
}
