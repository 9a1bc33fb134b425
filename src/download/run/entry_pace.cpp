// When the next entry of a run may start, and when the run will end.
#include "download/run/entry_pace.h"

#include "download/report/run_lines.h"

#include <algorithm>
#include <thread>

namespace corvalt {

namespace {

constexpr std::chrono::milliseconds kSleepTurn{50};

QString clock_after(EntryPace::Clock::duration left) {
    return clock_text_after(std::chrono::duration_cast<std::chrono::milliseconds>(left));
}

}  // namespace

void sleep_until(std::chrono::steady_clock::time_point until,
                 const std::function<void()>& on_tick) {
    for (;;) {
        on_tick();
        const auto now = std::chrono::steady_clock::now();
        if (now >= until) {
            return;
        }
        std::this_thread::sleep_for(
            std::min<std::chrono::steady_clock::duration>(kSleepTurn, until - now));
    }
}

std::optional<QString> EntryPace::first_end(int total) {
    const auto left = estimate_.time_left(total);
    estimate_.said(Clock::now(), left);
    if (!left) {
        return std::nullopt;
    }
    return clock_after(*left);
}

void EntryPace::wait_for_turn(const std::function<void()>& on_tick) const {
    if (spacing_ && last_start_) {
        sleep_until(*last_start_ + *spacing_, on_tick);
    }
}

void EntryPace::entry_started(int index) {
    last_start_ = Clock::now();
    estimate_.entry_opened(index, *last_start_);
}

std::optional<QString> EntryPace::retold_end(int remaining) {
    const auto left = estimate_.retell(remaining, Clock::now());
    if (!left) {
        return std::nullopt;
    }
    return retold_end_line(clock_after(*left), remaining);
}

}  // namespace corvalt
