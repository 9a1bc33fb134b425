#pragma once

#include <chrono>
#include <optional>

namespace corvalt {

// When a run will end: from its pace and from the time its entries have taken
// so far, whichever is longer. It also tells when that end is worth saying
// again: at most once an hour, or after a pause, and then only when it has
// moved by ten minutes or more.
class RunEstimate {
public:
    using Clock = std::chrono::steady_clock;

    // `spacing`: the least time from one entry's start to the next, if paced.
    RunEstimate(std::optional<std::chrono::milliseconds> spacing, Clock::time_point start)
        : spacing_(spacing), said_at_(start) {}

    void entry_opened(int index, Clock::time_point at);
    // Counts the time since the entry opened, if it was the last one to.
    void entry_closed(int index, Clock::time_point at);
    void paused() { paused_ = true; }

    // How long the last `remaining` entries will take; none when nothing
    // tells yet (no pace, and no entry done).
    std::optional<Clock::duration> time_left(int remaining) const;
    // Takes the end as said at `now` (nothing: said without one).
    void said(Clock::time_point now, std::optional<Clock::duration> left);
    // The time left when the end should be said again at `now`, with
    // `remaining` entries to go; it is then taken as said.
    std::optional<Clock::duration> retell(int remaining, Clock::time_point now);

private:
    std::optional<std::chrono::milliseconds> spacing_;
    Clock::duration entries_time_{};
    int entries_done_ = 0;
    int opened_ = -1;
    Clock::time_point opened_at_;
    Clock::time_point said_at_;
    std::optional<Clock::time_point> said_end_;
    bool paused_ = false;
};

}  // namespace corvalt
