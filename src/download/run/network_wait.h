#pragma once

#include <QString>
#include <chrono>
#include <optional>

namespace corvalt {

// While the network is away, the run tries the same entry again after the
// first wait, then after waits twice as long each time up to a longest one,
// and gives up once the outage would outlast its limit. By default: 5 s, 10 s,
// 20 s, 40 s, then every minute, for up to 6 hours.
struct NetworkWaits {
    std::chrono::milliseconds first;
    std::chrono::milliseconds longest;
    std::chrono::milliseconds limit;
};

// The waits from the first one (RunSettings::first_network_wait); the longest
// wait and the limit keep their proportion to it (12 and 4320 times it).
NetworkWaits network_waits(std::chrono::milliseconds first);

// The wait before try `retry` (0 for the first retry) of an outage that began
// `outage` ago, or none when the retry would come after the limit.
std::optional<std::chrono::milliseconds> network_wait(const NetworkWaits& waits, int retry,
                                                      std::chrono::milliseconds outage);

}  // namespace corvalt
