// Tells a failed write into the staging or the channel folder from the words of yt-dlp or FFmpeg.
#include "download/ytdlp/write_failure.h"

#include <cerrno>

namespace corvalt {

std::optional<int> write_error_in(const QString& message) {
    // Python's "[Errno 28] No space left on device", FFmpeg's and the C
    // library's own words.
    struct Known {
        int error;
        const char* words;
    };
    static const Known known[] = {
        {ENOSPC, "No space left on device"},
        {EDQUOT, "Disk quota exceeded"},
        {EROFS, "Read-only file system"},
    };
    for (const Known& k : known) {
        if (message.contains(QLatin1String(k.words))) {
            return k.error;
        }
    }
    return std::nullopt;
}

}  // namespace corvalt
