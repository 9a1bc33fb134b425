#pragma once

#include "download/cookies/browser_cookies.h"
#include "download/landing/channel_landing.h"
#include "download/report/failure_notes.h"
#include "download/run/channel_folder_lock.h"
#include "download/run/download_hooks.h"
#include "download/run/entry_pace.h"
#include "download/run/run_entries.h"
#include "download/run/run_settings.h"
#include "download/run/run_staging.h"
#include "download/run/run_times.h"
#include "download/ytdlp/ytdlp_output.h"
#include "platform/ytdlp_process.h"

#include <QString>
#include <filesystem>
#include <memory>
#include <optional>

namespace corvalt {

// One download run, its stages in the order they come: make sure of the save
// folder, identify the channel, create its folder, list its videos, leave out
// those the folder holds, then download each as MP3 (see EntryDownloads), and
// the end. Every failure ends in the log. Its children work in a staging
// folder of its own; the run moves each finished file into the channel folder
// itself.
class DownloadRun {
public:
    // Every yt-dlp of the run reads the cookies of `browser_cookies`, if given.
    DownloadRun(platform::YtdlpRunner& ytdlp, DownloadHooks hooks, RunSettings settings,
                std::optional<BrowserProfile> browser_cookies = std::nullopt, RunTools tools = {});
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
    // Reads a listing child to its end: the JSON document it printed.
    QByteArray read_listing(platform::YtdlpChild& listing);
    void open_channel_folder(const ChannelRecord& channel);
    // The entries of the listing that the run downloads; says the plan.
    void plan(const std::vector<EntryRecord>& listed, bool youtube);
    void say_end();

    const QString browser_;  // whose cookies the run reads, as people call it
    CookieReadingRunner signed_in_;
    platform::YtdlpRunner& ytdlp_ = signed_in_;
    const DownloadHooks hooks_;
    const RunSettings settings_;
    const RunTools tools_;
    std::unique_ptr<RunStaging> staging_;  // for as long as the run goes
    QString save_path_;                    // as the run read it, before its listings
    std::filesystem::path folder_;         // this run's channel folder, once it exists
    // Keeps every other run out of the folder while it is held.
    std::unique_ptr<ChannelFolderLock> folder_lock_;
    std::unique_ptr<ChannelLanding> landing_;
    QString channel_;  // the channel's name, for the tags
    FailureNotes failures_;
    // The entries this run downloads, those already in the folder left out.
    RunEntries entries_{hooks_, failures_};
    int in_folder_ = 0;  // listed entries already in the folder
    int left_out_ = 0;   // listed entries the run asks nothing for
    std::optional<EntryPace> pace_;
    OverlapClock clock_;
};

}  // namespace corvalt
