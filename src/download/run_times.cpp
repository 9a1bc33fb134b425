// Sums the time a run spends transferring, converting and both at once.
#include "download/run_times.h"

namespace corvalt {

void OverlapClock::advance(Clock::time_point at) {
    if (last_ && at > *last_) {
        const std::chrono::duration<double> span = at - *last_;
        if (transferring_) {
            sums_.transferring += span;
        }
        if (converting_) {
            sums_.converting += span;
        }
        if (transferring_ && converting_) {
            sums_.both += span;
        }
    }
    if (!last_ || at > *last_) {
        last_ = at;
    }
}

void OverlapClock::set_transferring(bool on, Clock::time_point at) {
    advance(at);
    transferring_ = on;
}

void OverlapClock::set_converting(bool on, Clock::time_point at) {
    advance(at);
    converting_ = on;
}

RunTimes OverlapClock::times(Clock::time_point at) const {
    OverlapClock copy = *this;
    copy.advance(at);
    return copy.sums_;
}

}  // namespace corvalt
