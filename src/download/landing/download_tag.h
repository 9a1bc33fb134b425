#pragma once

#include "download/ytdlp/video_fields.h"
#include "id3/id3v2_reader.h"
#include "platform/audio_convert.h"

#include <QByteArray>
#include <QString>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// The ID3v2.4 tag the program puts in front of each MP3 a run converts: what
// names the video, by which a later run knows it is there, and its loudness as
// ReplayGain 2.0 has players read it.
namespace corvalt {

// A value left empty is left out of the tag.
struct DownloadTag {
    QString title;         // TIT2
    QString artist;        // TPE1: the artist YouTube names for music, else the channel
    QString album_artist;  // TPE2: the channel
    QString album;         // TALB: the album YouTube names for music, else the channel
    QString date;          // TDRC: the upload date, YYYY-MM-DD, where it is known
    QString address;       // TXXX purl: the video's address as the listing gives it
    QString video;         // TXXX corvalt_video: extractor and id, "Youtube dQw4w9WgXcQ"
    platform::Loudness loudness;
    QByteArray cover;  // APIC "Cover", a JPEG front cover, the tag's first frame
    // The audio as it is whole, by which a later run tells a cut-off file
    // without reading its audio: TLEN and TXXX corvalt_audio_bytes.
    std::optional<long long> length_ms;
    std::optional<long long> audio_bytes;
};

// The tag a video gets, each frame from the first of its fields that yt-dlp
// has: the artist and the album YouTube names for music, else the channel; the
// channel as the album artist; the listing's address, else the page's, since
// the listing's is the one a later run compares.
DownloadTag download_tag_of(const VideoFields& video, const platform::Loudness& loudness);

// ReplayGain 2.0's reference: a track is brought to this integrated loudness.
inline constexpr double kReferenceLufs = -18;

// The two ReplayGain frames' values: the gain to the reference, "-3.21 dB"
// ("+2.00 dB" upward), and the true peak as a linear factor, "0.988553".
struct ReplayGainText {
    QString gain;
    QString peak;
    bool operator==(const ReplayGainText&) const = default;
};
ReplayGainText replay_gain_text(const platform::Loudness& loudness);

// The tag's frames: the cover first, where every reader finds it (the
// cover-art job keeps it there, and takes its place by its description), with
// its MIME type and description in ISO-8859-1, which head units that read no
// other encoding show; then the others in the order above, as UTF-8 text frames.
std::vector<id3v2::Frame> download_tag_frames(const DownloadTag& tag);

// Puts the tag in front of `mp3`, which holds FFmpeg's untagged MP3: a new
// file of the tag and the audio takes its place, so that it is never seen
// half written. No ID3v1 tag. The audio's length and bytes go into the tag
// when it is whole MPEG audio. Throws id3v2::TagError, `mp3` then as it was,
// also when it begins with a tag already.
void put_download_tag(const std::filesystem::path& mp3, const DownloadTag& tag);

}  // namespace corvalt
