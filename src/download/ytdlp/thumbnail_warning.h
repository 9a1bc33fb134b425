#pragma once

#include <QString>
#include <optional>

// What a download child says when it could not fetch a video's picture.
namespace corvalt {

// The picture's files in the staging are "{key}.{kPictureInfix}.{ext}".
inline constexpr char kPictureInfix[] = "picture";

// Why the picture could not be fetched, in the user's words, when `line` is
// the child's word that it could not: "HTTP 404" for a picture that is not
// there, else yt-dlp's reason ("[Errno 111] Connection refused").
// Older yt-dlp warns for every failure; a newer one says a missing picture
// "does not exist" as plain information.
std::optional<QString> thumbnail_trouble(const QString& line);

}  // namespace corvalt
