// How long the run waits for the network to come back, and what it says then.
#include "download/run/network_wait.h"

#include <algorithm>

namespace corvalt {

namespace {

constexpr int kLongestTimesFirst = 12;  // a minute after 5 s
constexpr int kLimitTimesFirst = 4320;  // 6 hours after 5 s

}  // namespace

NetworkWaits network_waits(std::chrono::milliseconds first) {
    return {first, first * kLongestTimesFirst, first * kLimitTimesFirst};
}

std::optional<std::chrono::milliseconds> network_wait(const NetworkWaits& waits, int retry,
                                                      std::chrono::milliseconds outage) {
    std::chrono::milliseconds wait = waits.first;
    for (int doubled = 0; doubled < retry && wait < waits.longest; ++doubled) {
        wait *= 2;
    }
    wait = std::min(wait, waits.longest);
    if (outage + wait > waits.limit) {
        return std::nullopt;
    }
    return wait;
}

}  // namespace corvalt
