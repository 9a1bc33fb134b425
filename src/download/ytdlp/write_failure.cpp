// Tells a failed write into the staging or the channel folder, and says it to the user.
#include "download/ytdlp/write_failure.h"

#include "platform/fs_path.h"

#include <QRegularExpression>
#include <cerrno>
#include <cstring>

namespace corvalt {

QString write_failure_text(const WriteFailure& failure, int downloaded, int total) {
    const QString folder = platform::to_display(failure.folder());
    const QString done = QStringLiteral("%1 of %2 videos downloaded").arg(downloaded).arg(total);
    switch (failure.error()) {
        case ENOSPC:
        case EDQUOT:
            return QStringLiteral(
                       "the disk that holds %1 is full: %2. Free some space and start the "
                       "download again.")
                .arg(folder, done);
        case EROFS:
            return QStringLiteral(
                       "the disk that holds %1 is read-only: %2. Make it writable and start the "
                       "download again.")
                .arg(folder, done);
        default:
            return QStringLiteral(
                       "cannot write into %1 (%2): %3. Start the download again once "
                       "it can be written.")
                .arg(folder, QString::fromLocal8Bit(std::strerror(failure.error())), done);
    }
}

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
