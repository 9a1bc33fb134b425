#pragma once

#include "platform/private_folder.h"

#include <QByteArray>
#include <QString>
#include <optional>
#include <string>

// The cover an entry's MP3 gets from the picture the download child fetched
// beside its download.
namespace corvalt {

struct EntryPicture {
    std::optional<QByteArray> jpeg;  // the cover, see cover_picture()
    // Why there is none, when the video named a picture; nothing when it named none.
    std::optional<QString> trouble;
};

// Reads "{key}.picture.{ext}" in the staging, if the child wrote it, and makes
// the cover of it; every picture file of the entry goes. `named`: the video
// names a picture. `fetch_trouble` is why the child could not fetch it, as it said.
EntryPicture entry_picture(const platform::PrivateFolder& staging, const std::string& key,
                           bool named, const std::optional<QString>& fetch_trouble);

// Removes the entry's picture files, where no cover is made of them.
void remove_entry_pictures(const platform::PrivateFolder& staging, const std::string& key);

// "No picture for Title: the thumbnail could not be read (HTTP 404)".
QString no_picture_line(const QString& title, const QString& trouble);

}  // namespace corvalt
