// What a download run takes from the environment, read once where the run starts.
#pragma once

#include "platform/proxy_setting.h"

#include <QString>
#include <chrono>
#include <filesystem>
#include <optional>

namespace corvalt {

// Everything a run would otherwise look up in the environment as it goes. The
// window and the bench runner read it from the environment when a run starts;
// tests build it as they need it.
struct RunSettings {
    // CORVALT_VIDEOS_PER_HOUR, when it is set and readable (0: no pacing, on
    // any address); none: the address's own pace (see videos_per_hour()).
    std::optional<int> videos_per_hour;
    // CORVALT_NETWORK_WAIT: the first wait while the network is away (see NetworkWaits).
    std::chrono::milliseconds first_network_wait = std::chrono::seconds(5);
    // CORVALT_RATE_LIMIT_WAIT: the first pause after a site limits requests.
    std::chrono::milliseconds first_limit_pause = std::chrono::minutes(5);
    // yt-dlp reports a transfer several times a second; a child that says
    // nothing for this long is taken for stuck and ended.
    std::chrono::milliseconds silence_limit = std::chrono::minutes(10);
    // The user's cache folder, which holds the run's own (see RunStaging);
    // empty when it cannot be told.
    std::filesystem::path cache_folder;
    // The proxy variables and no_proxy, which every yt-dlp of the run reads as well.
    platform::ProxyEnvironment proxy;
};

// The settings of a run that starts now, from the process's environment.
RunSettings read_run_settings();

// Each setting's text as the environment holds it; what cannot be used as
// written gives the default.
std::optional<int> parse_videos_per_hour(const QString& setting);
std::chrono::milliseconds parse_first_network_wait(const QString& setting);
std::chrono::milliseconds parse_first_limit_pause(const QString& setting);

}  // namespace corvalt
