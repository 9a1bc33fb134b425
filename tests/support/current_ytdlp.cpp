// Finds the current yt-dlp that the tests run beside Debian's.
#include "support/current_ytdlp.h"

#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

namespace corvalt::test {

// Asks the first yt-dlp on PATH for its version and returns its folder, or nothing when none is
// found, the run fails or exceeds 30 seconds, or the version is Debian's.
std::optional<QString> current_ytdlp_folder() {
    const QString on_path = QStandardPaths::findExecutable(QStringLiteral("yt-dlp"));
    if (on_path.isEmpty()) {
        return std::nullopt;
    }
    QProcess version;
    version.start(on_path, {QStringLiteral("--version")});
    if (!version.waitForFinished(30000) || version.exitCode() != 0 ||
        QString::fromUtf8(version.readAllStandardOutput()).trimmed() ==
            QLatin1String(kDebianYtdlpVersion)) {
        return std::nullopt;
    }
    return QFileInfo(on_path).absolutePath();
}

}  // namespace corvalt::test
