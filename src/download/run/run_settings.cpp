// Reads a download run's settings from the environment, once, as the run starts.
#include "download/run/run_settings.h"

#include "download/run/run_staging.h"

#include <cmath>
#include <cstdlib>

namespace corvalt {

namespace {

const RunSettings kDefaults;

}  // namespace

RunSettings read_run_settings() {
    RunSettings settings;
    settings.videos_per_hour =
        parse_videos_per_hour(qEnvironmentVariable("CORVALT_VIDEOS_PER_HOUR"));
    settings.first_network_wait =
        parse_first_network_wait(qEnvironmentVariable("CORVALT_NETWORK_WAIT"));
    settings.first_limit_pause =
        parse_first_limit_pause(qEnvironmentVariable("CORVALT_RATE_LIMIT_WAIT"));
    settings.cache_folder = user_cache_folder(std::getenv("XDG_CACHE_HOME"), std::getenv("HOME"));
    settings.proxy = platform::ProxyEnvironment::read();
    return settings;
}

std::optional<int> parse_videos_per_hour(const QString& setting) {
    bool ok = false;
    const int count = setting.trimmed().toInt(&ok);
    // An unreadable setting keeps the address's own pace rather than dropping it.
    if (!ok || count < 0) {
        return std::nullopt;
    }
    return count;
}

std::chrono::milliseconds parse_first_network_wait(const QString& setting) {
    bool ok = false;
    const double seconds = setting.trimmed().toDouble(&ok);
    // Up to a minute, so that the limit stays within days. At least a
    // millisecond: a zero wait would retry without end.
    if (!ok || !std::isfinite(seconds) || seconds < 0.001 || seconds > 60) {
        return kDefaults.first_network_wait;
    }
    return std::chrono::milliseconds(std::llround(seconds * 1000));
}

std::chrono::milliseconds parse_first_limit_pause(const QString& setting) {
    bool ok = false;
    const double seconds = setting.trimmed().toDouble(&ok);
    // A day at most, so that doubling it four times stays far from overflow.
    if (!ok || !std::isfinite(seconds) || seconds < 0 || seconds > 86400) {
        return kDefaults.first_limit_pause;
    }
    return std::chrono::milliseconds(std::llround(seconds * 1000));
}

}  // namespace corvalt
