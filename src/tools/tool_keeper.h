#pragma once

#include "platform/https_fetch.h"
#include "platform/ytdlp_process.h"
#include "tools/proxy_refusal.h"
#include "tools/tool_check.h"
#include "tools/tool_settings.h"
#include "tools/ytdlp_choice.h"

#include <QString>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace corvalt::tools {

// How the keeper reaches the window; both may be called from any thread.
struct KeeperEvents {
    std::function<void(const QString& line)> log;
    std::function<void(double value)> progress;
};

// Keeps our own yt-dlp and deno current in the background and tells a run
// which yt-dlp to use. One check runs at a time, on a thread of its own.
//
// What it says: an install's progress only to a run that waits for it or to
// one that asked for the repair; refused files and sources set from outside,
// always; a check that leaves the runs without a tool of ours: why, and what
// they use instead, once until that changes; a check that finds nothing new:
// nothing.
class ToolKeeper {
public:
    ToolKeeper(ToolSettings settings, KeeperEvents events);
    // Stops a check under way (its files stay as they were) and waits for it.
    ~ToolKeeper();
    ToolKeeper(const ToolKeeper&) = delete;
    ToolKeeper& operator=(const ToolKeeper&) = delete;

    // The check at start, when one is due: a day after the last one that
    // reached the release server, or when a tool of ours is missing or is not
    // the file we verified.
    void check_at_start();
    // For every yt-dlp child. Any thread.
    platform::YtdlpCommand ytdlp_command() { return choice_.command(); }

    // On a run's thread, before its first yt-dlp: a run on YouTube waits for
    // the first install under way (until `stop_requested`), and says once in
    // `log` when it has no current yt-dlp, why, and the fix. Any other run
    // goes on at once.
    void before_run(const QString& address, const std::function<void(const QString&)>& log,
                    const std::function<bool()>& stop_requested);

    // On the thread of a run that reads a browser's cookies, after
    // before_run(): why the yt-dlp it would use must not have them, and the
    // fix; nothing when it may, or when there is no yt-dlp to run at all.
    // For a copy of ours that is missing or too old, a check starts whose
    // outcome the log tells.
    std::optional<QString> browser_cookies_refusal();

    // A run met a yt-dlp too old for the site: a check now. Says what the
    // program does, or why it cannot.
    QString update_ytdlp_now();
    // A run's yt-dlp found no working JavaScript runtime: likewise for deno.
    QString repair_deno_now();

    // Whether a check is under way; for tests.
    bool checking();

private:
    void start_check(std::unique_lock<std::mutex>& lock, bool reported, bool if_due = false);
    void check_body(bool if_due);
    // Which of our tools the runs go without after a check, and the lines that say so.
    struct Fallback {
        QStringList lines;
        bool ytdlp = false;
        bool deno = false;
    };
    Fallback fallback_after(const CheckReport& outcome);
    void report(const CheckReport& outcome, const Fallback& fallback);

    const ToolSettings settings_;
    const KeeperEvents events_;
    YtdlpChoice choice_{settings_};
    platform::HttpsFetch fetch_{proxy_refusal};

    std::mutex mutex_;
    std::condition_variable changed_;
    std::thread worker_;
    bool checking_ = false;
    bool first_install_ = false;  // the check started without a yt-dlp of ours
    bool installing_ = false;     // it found a release to install
    bool reported_ = false;       // a run asked for it: its outcome is logged
    int waiting_runs_ = 0;
    QString status_;        // what the install is doing now
    QString last_failure_;  // why the last check got no yt-dlp
    // What the log last said of the tools the runs go without. Kept for the
    // life of the window, whose log holds it: said again only when it changes.
    QStringList fallback_said_;
};

}  // namespace corvalt::tools
