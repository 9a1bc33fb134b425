// The desktop's description of the file that plays, and its cached cover.
#include "library/track_description.h"

#include "id3/id3v2_text.h"
#include "platform/fs_path.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QDir>
#include <QSaveFile>
#include <QStandardPaths>
#include <cmath>
#include <system_error>

namespace corvalt::library {

namespace {

QString text_of(const id3v2::Frame& frame) {
    return id3v2::first_text_of(frame).value_or(QString()).trimmed();
}

bool begins_with(const std::string& data, std::string_view magic) {
    return data.compare(0, magic.size(), magic) == 0;
}

// The file ending of a picture, from its bytes first, since taggers do not
// always name its type right.
QString ending_of(const id3v2::Picture& picture) {
    if (begins_with(picture.data, "\x89PNG")) {
        return QStringLiteral("png");
    }
    if (begins_with(picture.data, "\xFF\xD8\xFF")) {
        return QStringLiteral("jpg");
    }
    if (begins_with(picture.data, "GIF8")) {
        return QStringLiteral("gif");
    }
    if (begins_with(picture.data, "RIFF") && picture.data.compare(8, 4, "WEBP") == 0) {
        return QStringLiteral("webp");
    }
    return QStringLiteral("img");
}

}  // namespace

TrackTags tags_of(const id3v2::Tag& tag) {
    TrackTags tags;
    std::optional<id3v2::Picture> first_picture;
    for (const id3v2::Frame& frame : tag.frames) {
        const std::string& id = frame.id;
        if (id == "TIT2" || id == "TT2") {
            tags.title = text_of(frame);
        } else if (id == "TPE1" || id == "TP1") {
            tags.artist = text_of(frame);
        } else if (id == "TALB" || id == "TAL") {
            tags.album = text_of(frame);
        } else if (id == "TPE2" || id == "TP2") {
            tags.album_artist = text_of(frame);
        } else if (!tags.cover) {
            auto picture = id3v2::picture_of(frame);
            if (!picture || picture->data.empty() || picture->mime_type == "-->") {
                continue;
            }
            if (picture->type == 3) {
                tags.cover = std::move(picture);
            } else if (!first_picture) {
                first_picture = std::move(picture);
            }
        }
    }
    if (!tags.cover) {
        tags.cover = std::move(first_picture);
    }
    return tags;
}

std::filesystem::path art_folder() {
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    return platform::to_fs_path(cache) / "corvalt" / "art";
}

std::optional<std::filesystem::path> cached_picture(const id3v2::Picture& picture,
                                                    const std::filesystem::path& folder) {
    const QByteArray bytes = QByteArray::fromStdString(picture.data);
    const QString hash =
        QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
    const auto path = folder / platform::to_fs_path(hash + QLatin1Char('.') + ending_of(picture));
    std::error_code error;
    // The name is the content: a file of that name and size is this picture.
    if (std::filesystem::is_regular_file(path, error) &&
        std::filesystem::file_size(path, error) == picture.data.size()) {
        return path;
    }
    std::filesystem::create_directories(folder, error);
    // Written whole or not at all, so that a reader never sees half a picture.
    QSaveFile file(platform::to_display(path));
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        return std::nullopt;
    }
    return path;
}

QString file_url(const std::filesystem::path& file) {
    const QByteArray bytes = QByteArray::fromStdString(file.native());
    return QStringLiteral("file://") + QString::fromLatin1(bytes.toPercentEncoding("/"));
}

platform::MediaTrack describe_track(const std::filesystem::path& file,
                                    const std::optional<id3v2::Tag>& tag,
                                    std::optional<double> length_seconds, unsigned serial,
                                    const std::filesystem::path& art) {
    const TrackTags tags = tag ? tags_of(*tag) : TrackTags{};
    platform::MediaTrack track;
    track.id = QLatin1String(platform::kTrackPathPrefix) + QString::number(serial);
    track.url = file_url(file);
    track.title = tags.title.isEmpty() ? platform::to_display(file.filename()) : tags.title;
    if (!tags.artist.isEmpty()) {
        track.artists = QStringList{tags.artist};
    }
    track.album = tags.album;
    if (!tags.album_artist.isEmpty()) {
        track.album_artists = QStringList{tags.album_artist};
    }
    if (length_seconds) {
        track.length_us = std::llround(*length_seconds * 1e6);
    }
    if (tags.cover) {
        if (const auto picture = cached_picture(*tags.cover, art)) {
            track.art_url = file_url(*picture);
        }
    }
    return track;
}

}  // namespace corvalt::library
