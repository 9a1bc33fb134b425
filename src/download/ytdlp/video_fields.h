#pragma once

#include <QString>
#include <optional>

namespace corvalt {

// What yt-dlp knows of a video, as far as its tag needs it: fields under
// yt-dlp's names (corvalt_* are the run's own, from its record), absent where
// yt-dlp has none.
struct VideoFields {
    std::optional<QString> title;
    std::optional<QString> artist;
    std::optional<QString> album;
    std::optional<QString> channel;
    std::optional<QString> uploader;
    std::optional<QString> corvalt_channel;  // the channel's name as the first listing gives it
    std::optional<QString> upload_date;      // YYYYMMDD
    std::optional<QString> corvalt_address;  // the video's address as the listing gives it
    std::optional<QString> webpage_url;
    std::optional<QString> extractor_key;
    std::optional<QString> id;
    // The address of the picture the video names, also when it could not be fetched.
    std::optional<QString> thumbnail = std::nullopt;
    bool operator==(const VideoFields&) const = default;
};

}  // namespace corvalt
