#pragma once

#include "download/run/run_estimate.h"

#include <QString>
#include <chrono>
#include <functional>
#include <optional>

namespace corvalt {

// Sleeps on the run's own thread until `until`, `on_tick` called first at
// every turn, a few times a second; it ends the sleep by throwing.
void sleep_until(std::chrono::steady_clock::time_point until, const std::function<void()>& on_tick);

// When each entry of a run may start, and when the run will end: at most one
// entry a spacing, from one start to the next, and an end that is said again
// when it has moved (see RunEstimate).
class EntryPace {
public:
    using Clock = std::chrono::steady_clock;

    // `spacing`: the least time from one entry's start to the next; none: no pace.
    explicit EntryPace(std::optional<std::chrono::milliseconds> spacing)
        : spacing_(spacing), estimate_(spacing, Clock::now()) {}

    // For the plan's line: when the run's `total` entries will be done, on
    // the clock, if anything tells yet. It counts as said.
    std::optional<QString> first_end(int total);
    // Waits until the next entry may start; an entry that took longer than
    // the spacing lets the next one start at once.
    void wait_for_turn(const std::function<void()>& on_tick) const;
    void entry_started(int index);
    // A child goes on with its entry now (its first word, past a gate): the
    // next start counts from here.
    void child_went_on() { last_start_ = Clock::now(); }
    // Nothing of the last start reached the site: the next may go at once.
    void forget_last_start() { last_start_.reset(); }
    void entry_closed(int index) { estimate_.entry_closed(index, Clock::now()); }
    // The run waited (a pause, a network wait): its end may have moved.
    void paused() { estimate_.paused(); }
    // The end said again, when that is due and it has moved, with `remaining` entries to go.
    std::optional<QString> retold_end(int remaining);

private:
    std::optional<std::chrono::milliseconds> spacing_;
    std::optional<Clock::time_point> last_start_;
    RunEstimate estimate_;
};

}  // namespace corvalt
