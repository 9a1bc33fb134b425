// Reads the download child's word that a video's picture could not be fetched.
#include "download/ytdlp/thumbnail_warning.h"

#include <QRegularExpression>

namespace corvalt {

std::optional<QString> thumbnail_trouble(const QString& line) {
    static const QRegularExpression missing(
        QStringLiteral("^\\[info\\] Video Thumbnail \\S+ does not exist\\s*$"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression failed(
        QStringLiteral("^WARNING: Unable to download video thumbnail \\S+: (.*?)\\s*$"));
    static const QRegularExpression http(QStringLiteral("^HTTP Error (\\d+)(?:: .*)?$"));
    if (missing.match(line).hasMatch()) {
        return QStringLiteral("HTTP 404");
    }
    const QRegularExpressionMatch warning = failed.match(line);
    if (!warning.hasMatch()) {
        return std::nullopt;
    }
    const QString reason = warning.captured(1);
    const QRegularExpressionMatch status = http.match(reason);
    if (status.hasMatch()) {
        return QStringLiteral("HTTP ") + status.captured(1);
    }
    // Older versions wrap the reason of a failed connection in urllib's words.
    static const QRegularExpression wrapped(QStringLiteral("^<urlopen error (.*)>$"));
    const QRegularExpressionMatch unwrapped = wrapped.match(reason);
    if (unwrapped.hasMatch()) {
        return unwrapped.captured(1);
    }
    return reason.isEmpty() ? QStringLiteral("yt-dlp gave no reason") : reason;
}

}  // namespace corvalt
