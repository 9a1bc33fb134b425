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

}  // namespace corvalt
