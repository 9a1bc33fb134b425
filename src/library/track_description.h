#pragma once

#include "id3/id3v2_reader.h"
#include "platform/media_state.h"

#include <QString>
#include <filesystem>
#include <optional>

// What the desktop's media controls show of the file the player holds: its
// tag's names, its address, its length and its cover.
namespace corvalt::library {

struct TrackTags {
    QString title;
    QString artist;
    QString album;
    QString album_artist;
    // The front cover, or else the first picture the tag holds.
    std::optional<id3v2::Picture> cover;
};

// The first text of TIT2, TPE1, TALB and TPE2 (or of their ID3v2.2 names), and
// the picture; pictures given by address only ("-->") are left out.
TrackTags tags_of(const id3v2::Tag& tag);

// $XDG_CACHE_HOME/corvalt/art, where the covers the desktop is shown are kept.
std::filesystem::path art_folder();

// Writes `picture` into `folder` under a name made of a hash of its bytes,
// unless a file of that name is there already; the file, or nothing when it
// cannot be written.
std::optional<std::filesystem::path> cached_picture(const id3v2::Picture& picture,
                                                    const std::filesystem::path& folder);

// A file URL of `file`, its bytes percent-encoded as they are, so that a name
// that is not UTF-8 is named exactly too.
QString file_url(const std::filesystem::path& file);

// The track for `file`: its tag's names, the title falling back to the file's
// name; its cover cached in `art`; the length, in microseconds, where known;
// and the id `serial` gives.
platform::MediaTrack describe_track(const std::filesystem::path& file,
                                    const std::optional<id3v2::Tag>& tag,
                                    std::optional<double> length_seconds, unsigned serial,
                                    const std::filesystem::path& art);

}  // namespace corvalt::library
