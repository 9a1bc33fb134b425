// What a download run tells the window, and what it asks of the program's own tools.
#pragma once

#include "download/report/failure_notes.h"
#include "download/ytdlp/progress_report.h"

#include <QString>
#include <filesystem>
#include <functional>
#include <optional>

namespace corvalt {

// What a download run needs of the window. Every member is called on the
// run's own thread; those that reach the window post to it.
struct DownloadHooks {
    std::function<void(const QString& line)> log;
    std::function<QString()> ask_save_path;
    std::function<bool()> ask_keep_download;
    std::function<bool()> stop_requested;
    // Called once, as soon as the channel folder exists.
    std::function<void(const std::filesystem::path& folder)> set_run_folder;
    std::function<void(int total)> set_total;
    std::function<void(int current)> set_current;
    // Called for every progress report of a transfer.
    std::function<void(const ProgressReport& report)> on_progress;
    // Called once when the run has been through its whole list, before its
    // Success or failure box: the channel's name, the entries downloaded and
    // those failed. May be empty.
    std::function<void(const QString& channel, int downloaded, int failed)> list_finished;
    std::function<void()> show_success;
    std::function<void(const QString& text)> show_failure;
    // Posted last, after every line and box of the run.
    std::function<void()> end;
};

// What a run asks of the program's own yt-dlp and deno. Each member may be
// empty, as where the program keeps no tools of its own.
struct RunTools {
    // Called first, before any yt-dlp starts, so that the tools can get ready
    // for the address.
    std::function<void(const QString& address)> prepare;
    // Asked after `prepare` when the run reads a browser's cookies: why the
    // yt-dlp it would use must not have them, if so; the run then ends there.
    std::function<std::optional<QString>()> browser_cookies_refusal;
    // Asked at the end about each repairable kind of failure the run met.
    RepairTools repair;
};

}  // namespace corvalt
