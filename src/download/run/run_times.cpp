// Sums the time a run spends transferring, converting and both at once.
#include "download/run/run_times.h"

namespace corvalt {

void OverlapClock::State::advance(Clock::time_point at) {
    if (last && at > *last) {
        const std::chrono::duration<double> span = at - *last;
        if (transferring) {
            sums.transferring += span;
        }
        if (converting) {
            sums.converting += span;
        }
        if (transferring && converting) {
            sums.both += span;
        }
    }
    if (!last || at > *last) {
        last = at;
    }
}

void OverlapClock::set_transferring(bool on, Clock::time_point at) {
    const std::lock_guard lock(mutex_);
    state_.advance(at);
    state_.transferring = on;
}

void OverlapClock::set_converting(bool on, Clock::time_point at) {
    const std::lock_guard lock(mutex_);
    state_.advance(at);
    state_.converting = on;
}

RunTimes OverlapClock::times(Clock::time_point at) const {
    const std::lock_guard lock(mutex_);
    State copy = state_;
    copy.advance(at);
    return copy.sums;
}

}  // namespace corvalt
