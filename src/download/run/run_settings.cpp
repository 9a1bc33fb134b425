// Reads a download run's settings from the environment, once, as the run starts.
#include "download/run/run_settings.h"

#include "download/run/run_staging.h"

#include <cmath>
#include <cstdlib>

namespace corvalt {

namespace {

const RunSettings kDefaults;

// A number of seconds (a decimal number) from `least` to `most`, else `otherwise`.
std::chrono::milliseconds seconds_within(const QString& setting, double least, double most,
                                         std::chrono::milliseconds otherwise) {
    bool ok = false;
    const double seconds = setting.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(seconds) || seconds < least || seconds > most) {
        return otherwise;
    }
    return std::chrono::milliseconds(std::llround(seconds * 1000));
}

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
    // Up to a minute, so that the limit stays within days. At least a
    // millisecond: a zero wait would retry without end.
    return seconds_within(setting, 0.001, 60, kDefaults.first_network_wait);
}

std::chrono::milliseconds parse_first_limit_pause(const QString& setting) {
    // A day at most, so that doubling it four times stays far from overflow.
    return seconds_within(setting, 0, 86400, kDefaults.first_limit_pause);
}

}  // namespace corvalt
