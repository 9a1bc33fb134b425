#pragma once

#include <QString>
#include <optional>

namespace corvalt {

// The run as a whole, 0 to 1: the entries before entry `current` (1-based, the
// one under way) are behind it, and `transfer` of the current one. None while
// the run has nothing to download.
std::optional<double> overall_progress(int current, int total, double transfer);

// Lets through the launcher updates worth a message: a change between shown and
// hidden, or a move of at least half a percent. A bar a dock draws some
// hundred pixels wide shows no finer step, and yt-dlp reports many a second.
class LauncherProgressFilter {
public:
    static constexpr double kStep = 0.005;

    // Whether `progress` (none: hidden) should go out; if so, it is the one sent.
    bool should_send(std::optional<double> progress);

private:
    std::optional<double> sent_;  // what the launcher shows; starts hidden
};

// The notification's text at a run's end, for example "312 downloaded, 2 failed".
QString run_end_text(int downloaded, int failed);

// Whether the end of a run is told through a notification: only when the user
// is not at the main window, since there the Success box says it.
bool notify_at_run_end(bool application_active, bool main_window_active);

}  // namespace corvalt
