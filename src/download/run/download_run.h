#pragma once

#include "download/cookies/browser_cookies.h"
#include "download/landing/channel_landing.h"
#include "download/landing/entry_conversions.h"
#include "download/report/failure_notes.h"
#include "download/run/run_estimate.h"
#include "download/run/run_settings.h"
#include "download/run/run_staging.h"
#include "download/run/run_times.h"
#include "download/ytdlp/entry_attribution.h"
#include "download/ytdlp/entry_gates.h"
#include "download/ytdlp/fed_download.h"
#include "download/ytdlp/progress_report.h"
#include "download/ytdlp/ytdlp_output.h"
#include "platform/ytdlp_process.h"

#include <QString>
#include <chrono>
#include <filesystem>
#include <functional>

namespace corvalt {

// What a download run needs of the program around it. Every member is called on
// the run's own thread; those that reach the window post to it.
struct DownloadHooks {
    std::function<void(const QString& line)> log;
    std::function<QString()> ask_save_path;
    std::function<bool()> ask_keep_download;
    // Called once, as soon as the channel folder exists.
    std::function<void(const std::filesystem::path& folder)> set_run_folder;
    std::function<void(int total)> set_total;
    std::function<void(int current)> set_current;
    std::function<bool()> stop_requested;
    // Called for every progress report of a transfer; an exception from it aborts
    // the transfer and ends the run.
    std::function<void(const ProgressReport& report)> on_progress;
    // Called once when the run has come through its list, before its Success or
    // failure box: the channel's name, the entries downloaded and those failed.
    // May be empty.
    std::function<void(const QString& channel, int downloaded, int failed)> came_through;
    std::function<void()> show_success;
    std::function<void(const QString& text)> show_failure;
    // Posted last, after every line and box of the run.
    std::function<void()> end;
    // Called first, before any yt-dlp starts, so that the tools can get ready
    // for the address. May be empty.
    std::function<void(const QString& address)> prepare_tools;
    // Asked after prepare_tools when the run reads a browser's cookies: why the
    // yt-dlp it would use must not have them, if so; the run then ends there.
    // May be empty.
    std::function<std::optional<QString>()> browser_cookies_refusal;
    // Asked at the end about each repairable kind of failure the run met. May be empty.
    RepairTools repair_tools;
};

// One download run: identify the channel, create its folder, list its videos and
// download each as MP3, then the end sequence. Every failure ends in the log.
// Its children work in a staging folder of its own; the run moves each
// finished file into the channel folder itself.
class DownloadRun {
public:
    // Every yt-dlp of the run reads the cookies of `browser_cookies`, if given.
    DownloadRun(platform::YtdlpRunner& ytdlp, DownloadHooks hooks, RunSettings settings,
                std::optional<BrowserProfile> browser_cookies = std::nullopt)
        : browser_(browser_cookies ? browser_cookies->browser_name : QString()),
          signed_in_(ytdlp, std::move(browser_cookies)),
          hooks_(std::move(hooks)),
          settings_(std::move(settings)) {}
    // A copy would start its children through the original's runner.
    DownloadRun(const DownloadRun&) = delete;
    DownloadRun& operator=(const DownloadRun&) = delete;

    void run(const QString& address);
    // Once run() is back: how its time went between transfers and conversions.
    RunTimes times() const { return clock_.times(); }

private:
    // Before any yt-dlp: ends the run on a proxy it cannot honour or cookies
    // its yt-dlp must not have, and lets the tools get ready.
    void prepare(const QString& address);
    void run_stages(const QString& address);
    QByteArray extract(platform::YtdlpChild& listing);
    std::filesystem::path create_channel_folder(const QString& name);

    // The downloads (entries_download.cpp): one child for the entries from
    // `first` on, a new one after a wait when YouTube limits requests, or when
    // a child ends before it came to every entry. The first child may be the
    // one started beside the listings (`fed`). Each download goes to the
    // run's conversion worker, and the run lands what it made; it comes back
    // once every conversion is done.
    void download_entries(bool keep, std::unique_ptr<FedDownload> fed);
    void transfer_entries(std::unique_ptr<FedDownload> fed);
    int run_child(int first, int end, std::unique_ptr<FedDownload> fed);
    // The child of entries [first, first + count) is done with entry `done`
    // (within it) and waits at that entry's gate: lets it start the next one
    // once the pace allows, and once fewer than two downloads wait for their
    // conversion. Whether the child waits at the next gate too. A gate that
    // cannot be made or opened ends the child (see GateFailed).
    bool let_next_in(EntryGates& gates, int first, int done, int count);
    void note_gate_trouble();
    // The watch over a child: Stop ends it at once, and so does a long
    // silence. `working` tells whether it is at an entry's transfer or
    // conversion (none: a listing).
    void watch(platform::YtdlpChild& child, std::function<bool()> working);
    // Waits until the pace lets the next entry start, then logs its line.
    void open_entry(int index);
    void announce(int index);
    // The child is done with entry `index`: its download goes to the conversions.
    void close_entry(int index, const EntryAttribution::Closed& closed);
    // Lands what the conversions have made since the last call, or fails it;
    // nothing once Stop was clicked.
    void land_conversions();
    // Waits for the conversions still to come and lands them.
    void finish_conversions();
    // Ends the run when Stop was clicked: with "Stopped" when a download is
    // still to be converted or landed, else quietly, as before an entry.
    void stop_if_asked();
    void report_failure(int index, const QString& reason);
    // Fails entry `index` and leaves the rest untried, `because` saying why.
    void give_up(int index, const QString& reason, const QString& because);
    void pause(std::chrono::milliseconds length);
    // The name of entry `index`'s files in the staging, before the extension.
    static std::string staged_name(int index);
    // Waits, a stop ending the run; the estimate then counts it as a pause.
    void wait_for(std::chrono::milliseconds length);
    // Before entry `index` opens: the end once more, when it is due and has moved.
    void say_end_again(int index);

    const QString browser_;  // whose cookies the run reads, as people call it
    CookieReadingRunner signed_in_;
    platform::YtdlpRunner& ytdlp_ = signed_in_;
    DownloadHooks hooks_;
    const RunSettings settings_;
    std::unique_ptr<RunStaging> staging_;  // for as long as the run goes
    std::filesystem::path folder_;         // this run's channel folder, once it exists
    std::unique_ptr<ChannelLanding> landing_;
    FailureNotes failures_;
    // The entries this run downloads, those already in the folder left out.
    std::vector<EntryRecord> entries_;
    std::vector<bool> title_taken_;
    QString channel_;                                   // the channel's name, for the tags
    std::optional<std::chrono::milliseconds> spacing_;  // from one entry's start to the next
    std::optional<std::chrono::steady_clock::time_point> last_start_;
    int failed_ = 0;
    int landed_ = 0;  // entries whose files are in the channel folder
    bool gate_trouble_noted_ = false;
    int present_ = 0;   // listed entries already in the folder
    int left_out_ = 0;  // listed entries the run asks nothing for
    RunEstimate estimate_{std::nullopt, RunEstimate::Clock::now()};
    int announced_ = -1;  // the entry whose "Downloading" line came last
    OverlapClock clock_;
    bool keep_ = false;                        // the keep box, as the run read it
    EntryConversions* conversions_ = nullptr;  // while the entries are downloaded
    int unlanded_ = 0;  // downloads handed to the conversions, not landed or failed yet
};

}  // namespace corvalt
