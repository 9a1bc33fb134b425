#include "tools/tool_check.h"

#include "platform/folder_lock.h"
#include "platform/staged_file.h"

#include <unistd.h>
#include <QDir>
#include <QFile>

namespace corvalt::tools {

namespace {

constexpr qint64 kCheckIntervalSeconds = 24 * 60 * 60;

std::filesystem::path stamp_path(const ToolSettings& settings) {
    return settings.folder / "last-check";
}

std::optional<QDateTime> last_check(const ToolSettings& settings) {
    QFile file(QString::fromStdString(stamp_path(settings).string()));
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    bool number = false;
    const qint64 seconds = file.read(32).trimmed().toLongLong(&number);
    if (!number) {
        return std::nullopt;
    }
    return QDateTime::fromSecsSinceEpoch(seconds);
}

void remember_check(const ToolSettings& settings, const QDateTime& now) {
    platform::StagedFile stamp(stamp_path(settings));
    if (stamp.is_open()) {
        stamp.file().write(QByteArray::number(now.toSecsSinceEpoch()) + '\n');
        if (stamp.finish(false)) {
            stamp.commit();
        }
    }
}

// What a killed check left: files still on their way in, and their folders.
void remove_leftovers(const ToolSettings& settings) {
    QDir folder(QString::fromStdString(settings.folder.string()));
    for (const QString& name : folder.entryList(
             {QStringLiteral("*.part-*"), QStringLiteral("check-*"), QStringLiteral("deno-*.zip")},
             QDir::Files | QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot)) {
        const QString path = folder.filePath(name);
        if (QFileInfo(path).isDir()) {
            QDir(path).removeRecursively();
        } else {
            QFile::remove(path);
        }
    }
}

}  // namespace

bool check_is_due(const ToolSettings& settings, const QDateTime& now) {
    if (::access(ytdlp_path(settings).c_str(), X_OK) != 0 ||
        ::access(deno_path(settings).c_str(), X_OK) != 0) {
        return true;
    }
    const auto last = last_check(settings);
    if (!last || *last > now) {
        return true;
    }
    return last->secsTo(now) >= kCheckIntervalSeconds;
}

CheckReport run_check(const ToolSettings& settings, platform::HttpsFetch& fetch,
                      const InstallEvents& events, const QDateTime& now) {
    CheckReport report;
    if (const QString error = prepare_tool_folder(settings.folder); !error.isEmpty()) {
        report.ran = true;
        report.ytdlp = {InstallOutcome::Failed, error};
        report.deno = report.ytdlp;
        return report;
    }
    const platform::FolderLock lock(settings.folder / ".lock");
    if (!lock.held()) {
        return report;
    }
    report.ran = true;
    remove_leftovers(settings);
    report.ytdlp = install_ytdlp(settings, fetch, events);
    report.deno = install_deno(settings, fetch, events);
    // Only an answer from the server counts as the day's check: a check made
    // offline is made again at the next start.
    if (report.ytdlp.result != InstallOutcome::Failed) {
        remember_check(settings, now);
    }
    return report;
}

}  // namespace corvalt::tools
