// Decides when to look for new tool releases.
#include "tools/tool_check.h"

#include "platform/folder_lock.h"
#include "platform/staged_file.h"
#include "tools/install_steps.h"

#include <fcntl.h>
#include <unistd.h>
#include <QFile>
#include <cctype>

namespace corvalt::tools {

namespace {

constexpr qint64 kCheckIntervalSeconds = 24 * 60 * 60;
const char kStampName[] = "last-check";

std::optional<QDateTime> last_check(const platform::PrivateFolder& folder) {
    const int fd = folder.open_file(kStampName, O_RDONLY);
    QFile file;
    if (fd < 0 || !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        if (fd >= 0) {
            ::close(fd);
        }
        return std::nullopt;
    }
    bool number = false;
    const qint64 seconds = file.read(32).trimmed().toLongLong(&number);
    if (!number) {
        return std::nullopt;
    }
    return QDateTime::fromSecsSinceEpoch(seconds);
}

void remember_check(const platform::PrivateFolder& folder, const QDateTime& now) {
    platform::StagedFile stamp(folder, kStampName);
    if (stamp.is_open()) {
        stamp.file().write(QByteArray::number(now.toSecsSinceEpoch()) + '\n');
        if (stamp.finish(false)) {
            stamp.commit();
        }
    }
}

// Whether `name` is one that a killed check leaves: a file on its way in
// ("<name>.part-XXXXXX"), or what older versions of the program left
// ("check-XXXXXX", "deno-XXXXXX.zip").
bool is_leftover(const std::string& name) {
    const auto random_tail = [&name](size_t from, size_t length) {
        if (name.size() < from + length) {
            return false;
        }
        for (size_t i = from; i < from + length; ++i) {
            if (!std::isalnum(static_cast<unsigned char>(name[i]))) {
                return false;
            }
        }
        return true;
    };
    const size_t part = name.rfind(".part-");
    if (part != std::string::npos && part > 0 && name.size() == part + 12 &&
        random_tail(part + 6, 6)) {
        return true;
    }
    if (name.rfind("check-", 0) == 0 && name.size() == 12 && random_tail(6, 6)) {
        return true;
    }
    return name.rfind("deno-", 0) == 0 && name.size() == 15 && random_tail(5, 6) &&
           name.compare(11, 4, ".zip") == 0;
}

// A link among them goes as a link; nothing it leads to is touched.
void remove_leftovers(const platform::PrivateFolder& folder) {
    for (const std::string& name : folder.names()) {
        if (is_leftover(name)) {
            folder.remove(name);
        }
    }
}

}  // namespace

bool check_is_due(const ToolSettings& settings, const QDateTime& now) {
    QString error;
    const platform::PrivateFolder folder = open_tool_folder(settings, false, &error);
    if (!folder.valid()) {
        return true;
    }
    const VerifiedRecord record = VerifiedRecord::read(folder);
    if (!record.match(folder, ytdlp_tool().name, ytdlp_tool().name) ||
        !record.match(folder, deno_tool().name, deno_tool().name)) {
        return true;
    }
    const auto last = last_check(folder);
    if (!last || *last > now) {
        return true;
    }
    return last->secsTo(now) >= kCheckIntervalSeconds;
}

CheckReport run_check(const ToolSettings& settings, platform::HttpsFetch& fetch,
                      const InstallEvents& events, const QDateTime& now) {
    CheckReport report;
    QString error;
    const platform::PrivateFolder folder = open_tool_folder(settings, true, &error);
    if (!folder.valid()) {
        // The keeper says why, and what the runs use until it is mended.
        report.ran = true;
        report.ytdlp = {InstallOutcome::Failed, error};
        report.deno = report.ytdlp;
        return report;
    }
    const platform::FolderLock lock(folder, ".lock");
    if (!lock.held()) {
        return report;
    }
    report.ran = true;
    remove_leftovers(folder);
    VerifiedRecord record = VerifiedRecord::read(folder);
    const ToolPlace place{settings, folder, record, events};
    report.ytdlp = install_ytdlp(place, fetch);
    report.deno = install_deno(place, fetch);
    // Only an answer from the server counts as the day's check: a check made
    // offline is made again at the next start.
    if (report.ytdlp.result != InstallOutcome::Failed) {
        remember_check(folder, now);
    }
    return report;
}

}  // namespace corvalt::tools
