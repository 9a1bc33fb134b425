// When a run will end, and when that is worth saying again.
#include "download/run/run_estimate.h"

#include <algorithm>
#include <utility>

namespace corvalt {

namespace {

constexpr auto kRetellEvery = std::chrono::hours(1);
constexpr auto kWorthRetelling = std::chrono::minutes(10);

}  // namespace

void RunEstimate::entry_opened(int index, Clock::time_point at) {
    opened_ = index;
    opened_at_ = at;
}

void RunEstimate::entry_closed(int index, Clock::time_point at) {
    if (index != opened_) {
        return;
    }
    entries_time_ += at - opened_at_;
    ++entries_done_;
    opened_ = -1;
}

std::optional<RunEstimate::Clock::duration> RunEstimate::time_left(int remaining) const {
    std::optional<Clock::duration> each;
    if (spacing_) {
        each = *spacing_;
    }
    if (entries_done_ > 0) {
        const Clock::duration mean = entries_time_ / entries_done_;
        each = each ? std::max(*each, mean) : mean;
    }
    if (!each) {
        return std::nullopt;
    }
    return *each * std::max(remaining, 0);
}

void RunEstimate::said(Clock::time_point now, std::optional<Clock::duration> left) {
    said_at_ = now;
    if (left) {
        said_end_ = now + *left;
    }
}

std::optional<RunEstimate::Clock::duration> RunEstimate::retell(int remaining,
                                                                Clock::time_point now) {
    const bool hour_passed = now - said_at_ >= kRetellEvery;
    const bool after_pause = std::exchange(paused_, false);
    // An end never said before has nothing to have moved from: it comes with
    // the hour, once one is known.
    if (!hour_passed && !(after_pause && said_end_)) {
        return std::nullopt;
    }
    const auto left = time_left(remaining);
    if (!left) {
        return std::nullopt;
    }
    if (said_end_) {
        const auto moved = now + *left - *said_end_;
        if (moved < kWorthRetelling && moved > -kWorthRetelling) {
            return std::nullopt;
        }
    }
    said(now, left);
    return left;
}

}  // namespace corvalt
