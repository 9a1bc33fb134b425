#pragma once

#include "download/cookies/browser_profiles.h"
#include "download/report/desktop_report.h"
#include "download/ytdlp/progress_report.h"
#include "platform/platform.h"
#include "shell/bound_value.h"

#include <QString>
#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class QBoxLayout;
class QCheckBox;
class QFrame;
class QLabel;
class QLineEdit;
class QMainWindow;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QSlider;

namespace corvalt {
class BrowserCookiesBox;
class Mp3ListArea;
class UiQueue;
namespace tools {
class ToolKeeper;
}
}  // namespace corvalt

// The one application object: it owns the main window's state and every action.
// Each action is implemented beside the subsystem it belongs to (src/download,
// src/library, src/coverart); this class stays the owner that ties them together.
//
// Threads: everything here belongs to the UI thread, except `stop_download`
// (atomic), the two folders under `dirs_mutex`, and `current_video` and
// `total_videos`, which the download run's own thread writes and reads while a
// run goes (its hooks and progress_hook); the window reads them only once the
// run has ended. Workers reach the window only through log_message,
// set_progress, show_run_progress, post and ask.
class YouTubeDownloaderApp {
public:
    using Path = std::filesystem::path;

    explicit YouTubeDownloaderApp(QMainWindow* root, corvalt::platform::Platform platform =
                                                         corvalt::platform::Platform::system());
    ~YouTubeDownloaderApp();
    YouTubeDownloaderApp(const YouTubeDownloaderApp&) = delete;
    YouTubeDownloaderApp& operator=(const YouTubeDownloaderApp&) = delete;

    void set_app_icon();
    void create_ui();
    void create_player_ui();
    void create_cookies_choice(QWidget* row_panel, QBoxLayout* row);
    void open_credit_links();
    void log_message(const QString& message);
    void browse_path();
    void browse_mp3_folder();
    // Makes `folder` the shown folder and lists it, as a folder chosen or dropped.
    void open_mp3_folder(const Path& folder);
    void reload_mp3_list();
    void show_mp3_list(const std::optional<Path>& save_dir = std::nullopt);
    void play_mp3(const Path& file);
    void toggle_play_pause();
    void stop_mp3(bool reset_ui = true);
    void set_volume(double value);
    // The held file has stopped sounding: at its end, the panel shows a stop.
    void music_stopped();
    void delete_mp3(const Path& file);
    void set_thumbnails();
    void start_download();
    // Whether a run is on: the download button then offers to stop it.
    bool download_running() const { return download_active; }
    void stop_download_func();
    void download_channel(const QString& url,
                          const std::optional<corvalt::BrowserProfile>& cookies);
    void progress_hook(const corvalt::ProgressReport& report);

    // Hand-off to the UI thread, callable from any thread.
    void set_progress(double value);
    // The run's overall progress on the desktop's launcher entry; none hides it.
    void show_run_progress(std::optional<double> overall);
    void post(std::function<void()> task);
    // Reads a bound value through the UI thread and waits for it.
    QString ask_save_path();
    bool ask_keep_mp4();
    // The browser whose cookies a run reads; none for "None". On the window's thread.
    std::optional<corvalt::BrowserProfile> browser_cookies() const;

    // Main window and bound values.
    QMainWindow* root = nullptr;
    corvalt::BoundValue<QString> channel_url{QString()};
    corvalt::BoundValue<QString> save_path{QString()};
    corvalt::BoundValue<double> progress{0.0};
    corvalt::BoundValue<bool> keep_mp4{false};

    // Plain state.
    int current_video = 0;
    int total_videos = 0;
    std::atomic<bool> stop_download{false};
    bool download_active = false;  // from the click that starts a run to its end
    std::mutex dirs_mutex;  // guards current_save_dir and displayed_dir, and nothing else
    std::optional<Path> current_save_dir;
    std::optional<Path> displayed_dir;
    std::optional<Path> playing_file;
    bool paused = false;

    // Widgets that later actions use.
    QFrame* left_frame = nullptr;
    QFrame* right_frame = nullptr;
    QProgressBar* progress_bar = nullptr;
    QPlainTextEdit* log_text = nullptr;
    QCheckBox* keep_mp4_checkbox = nullptr;
    corvalt::BrowserCookiesBox* cookies_combobox = nullptr;
    QPushButton* download_button = nullptr;
    QPushButton* thumbnail_button = nullptr;
    corvalt::Mp3ListArea* mp3_scroll_frame = nullptr;
    QFrame* player_frame = nullptr;
    QLabel* now_playing_label = nullptr;
    QPushButton* btn_play_pause = nullptr;
    QPushButton* btn_stop_player = nullptr;
    QSlider* vol_slider = nullptr;

    corvalt::platform::Platform& platform() { return platform_; }
    // Our own yt-dlp and deno, kept current in the background.
    corvalt::tools::ToolKeeper& tools() { return *tools_; }

private:
    void _process_thumbnails(std::vector<Path> mp3_files, Path image_path);
    void _reset_download_ui();
    // Tells the desktop how the run ended, unless the user is at the window.
    void report_run_end(const QString& channel, int downloaded, int failed);

    void append_log_line(const QString& message);
    void start_tools();
    // The player on the desktop's media controls (MPRIS2), and what they show.
    void start_media_remote();
    void publish_player_state();

    corvalt::platform::Platform platform_;
    corvalt::UiQueue* ui_queue_ = nullptr;
    // The held file as the desktop's media controls show it.
    std::optional<corvalt::platform::MediaTrack> playing_track_;
    unsigned tracks_started_ = 0;
    corvalt::LauncherProgressFilter launcher_progress_;  // UI thread only
    // Last, so it goes first: its check posts to the window until it has ended.
    std::unique_ptr<corvalt::tools::ToolKeeper> tools_;
};
