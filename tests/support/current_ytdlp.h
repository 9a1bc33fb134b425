#pragma once

#include <QString>
#include <optional>

namespace corvalt::test {

// The version of Debian 12's yt-dlp, which every run must still work with.
inline const char* const kDebianYtdlpVersion = "2023.03.04";

// The folder of a current yt-dlp: the one first on PATH, unless that is
// Debian's. A clone on a user's machine has nothing beside it to look in, so
// whoever wants the current-version halves puts one first on PATH.
std::optional<QString> current_ytdlp_folder();

}  // namespace corvalt::test
