// Spaces the entries' starts to stay within YouTube's hourly limit.
#include "download/run/request_pacing.h"

#include <algorithm>
#include <cmath>

namespace corvalt {

std::optional<int> videos_per_hour(std::optional<int> setting, bool youtube_address) {
    if (setting) {
        return *setting == 0 ? std::nullopt : setting;
    }
    return youtube_address ? std::optional<int>(kYoutubeVideosPerHour) : std::nullopt;
}

std::chrono::milliseconds entry_spacing(int videos_per_hour) {
    return std::chrono::milliseconds(std::llround(3600000.0 / std::max(videos_per_hour, 1)));
}

QString pacing_line(int videos_per_hour, int videos, bool youtube_address) {
    const double hours = static_cast<double>(videos) / videos_per_hour;
    const QString length =
        hours >= 1 ? QStringLiteral("about %1 h").arg(std::llround(hours))
                   : QStringLiteral("about %1 min").arg(std::max(1LL, std::llround(hours * 60)));
    // Another site's limit is not YouTube's: the run then says only what it does.
    const QString pace =
        youtube_address ? QStringLiteral(
                              "YouTube allows about 300 videos an hour: this run asks for "
                              "at most %1 an hour")
        : videos_per_hour == 1 ? QStringLiteral("This run asks for at most %1 video an hour")
                               : QStringLiteral("This run asks for at most %1 videos an hour");
    return (pace + QStringLiteral(" (%2 for %3 videos)."))
        .arg(videos_per_hour)
        .arg(length)
        .arg(videos);
}

}  // namespace corvalt
