#pragma once

#include <QString>

namespace corvalt::tools {

// Whether yt-dlp will take `address` to YouTube, which only a current yt-dlp
// with a JavaScript runtime can download from.
bool is_youtube_address(const QString& address);

}  // namespace corvalt::tools
