#pragma once

#include "id3/id3v2_reader.h"

#include <QString>
#include <filesystem>
#include <optional>

namespace corvalt {

// What the tag of an MP3 that a run made says about its video: the frames that
// the program puts in front of each MP3 it converts, read back with its own
// ID3v2 reader, so that a later run knows which videos the folder holds.
struct VideoTag {
    QString title;      // TIT2
    QString extractor;  // as yt-dlp names it, e.g. "Youtube"
    QString id;
    QString address;  // the video's page
    // What the audio after the tag was when the run tagged it, so that a later
    // run knows a cut-off file without reading its audio; older files lack them.
    std::optional<long long> length_ms = std::nullopt;    // TLEN
    std::optional<long long> audio_bytes = std::nullopt;  // TXXX corvalt_audio_bytes
};

// The TXXX descriptions of the frames that name the video.
inline constexpr char kVideoFrame[] = "corvalt_video";
inline constexpr char kAddressFrame[] = "purl";
inline constexpr char kAudioBytesFrame[] = "corvalt_audio_bytes";

// The tag of `file`, or nothing when it has no ID3v2 tag that names its video
// (an MP3 that the program did not tag, or a damaged one).
std::optional<VideoTag> read_video_tag(const std::filesystem::path& file);

// The same of a tag read already.
std::optional<VideoTag> video_tag_of(const id3v2::Tag& tag);

}  // namespace corvalt
