#pragma once

#include <QString>
#include <QStringList>
#include <optional>

// What the desktop's media controls are shown of the player: plain values,
// apart from the bus that carries them.
namespace corvalt::platform {

// The D-Bus object paths that name the files started, each followed by a number.
inline constexpr char kTrackPathPrefix[] = "/org/example/corvalt/track/";

enum class PlaybackStatus { Stopped, Playing, Paused };

// The file the player holds, as the desktop's media controls show it.
struct MediaTrack {
    QString id;  // a D-Bus object path, new for each file started
    QString url;
    QString title;
    QStringList artists;
    QString album;
    QStringList album_artists;
    std::optional<qint64> length_us;
    QString art_url;  // empty when the file carries no picture
    bool operator==(const MediaTrack&) const = default;
};

struct MediaState {
    PlaybackStatus status = PlaybackStatus::Stopped;
    std::optional<MediaTrack> track;  // while a file is held, playing or paused
    double volume = 1;                // 0 to 1
    bool operator==(const MediaState&) const = default;
};

}  // namespace corvalt::platform
