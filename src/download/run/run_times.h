#pragma once

#include <chrono>
#include <mutex>
#include <optional>

namespace corvalt {

// How a run's time went: spent transferring (some yt-dlp child at an entry's
// transfer), converting (the program's FFmpeg at work) and both at once.
struct RunTimes {
    std::chrono::duration<double> transferring{0};
    std::chrono::duration<double> converting{0};
    std::chrono::duration<double> both{0};
};

// Adds up the time two activities are on, alone and together. Each is
// switched on and off with the time it happened; a time before the last one
// counts as the last. The run's thread and its conversion worker both use it.
class OverlapClock {
public:
    using Clock = std::chrono::steady_clock;
    void set_transferring(bool on, Clock::time_point at = Clock::now());
    void set_converting(bool on, Clock::time_point at = Clock::now());
    // The sums up to `at`, an activity still on counted until then.
    RunTimes times(Clock::time_point at = Clock::now()) const;

private:
    struct State {
        RunTimes sums;
        bool transferring = false;
        bool converting = false;
        std::optional<Clock::time_point> last;
        void advance(Clock::time_point at);
    };

    mutable std::mutex mutex_;
    State state_;
};

}  // namespace corvalt
