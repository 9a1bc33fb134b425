#pragma once

#include <QString>
#include <chrono>
#include <optional>

namespace corvalt {

// YouTube lets a signed-out user ask for about 300 videos an hour; a run on a
// YouTube address asks for at most this many, to stay clear of its limit.
inline constexpr int kYoutubeVideosPerHour = 250;

// How many videos an hour a run asks for at most: the setting when there is
// one (RunSettings::videos_per_hour, for every address; 0 is no pacing), else
// kYoutubeVideosPerHour on YouTube addresses and no pacing elsewhere. Nothing
// means no pacing.
std::optional<int> videos_per_hour(std::optional<int> setting, bool youtube_address);

// The least time from one video's start to the next at that pace.
std::chrono::milliseconds entry_spacing(int videos_per_hour);

}  // namespace corvalt
