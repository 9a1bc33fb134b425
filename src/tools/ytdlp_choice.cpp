// Chooses the yt-dlp a run uses.
#include "tools/ytdlp_choice.h"

#include "platform/child_run.h"
#include "tools/release_files.h"
#include "tools/tool_install.h"
#include "tools/verified_record.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QFile>
#include <QStandardPaths>

namespace corvalt::tools {

namespace {

// Decides which yt-dlp to start and finds out what that program can do. origin() takes the user's
// own path first, then our copy if is_verified() accepts it, then the one on PATH; command() and
// version() build on that. Answers that cost a hash or a child process are cached under a file
// identity, so a replaced file is examined again. mutex_ guards the caches but is let go during
// the slow work, so two threads may do the same work at once.
constexpr int kHelpTimeoutMs = 60000;

// A name without a slash is looked up on PATH and gives an empty string when nothing is found.
QString resolved(const QString& program) {
    return program.contains(QLatin1Char('/')) ? program : QStandardPaths::findExecutable(program);
}

QString identity_of(const QString& path, const struct stat& info) {
    // The change time cannot be set back, so a file changed in place differs too.
    return QStringLiteral("%1:%2:%3:%4:%5:%6")
        .arg(path)
        .arg(info.st_dev)
        .arg(info.st_ino)
        .arg(info.st_size)
        .arg(info.st_mtim.tv_sec * 1000000000LL + info.st_mtim.tv_nsec)
        .arg(info.st_ctim.tv_sec * 1000000000LL + info.st_ctim.tv_nsec);
}

// The same path can hold another file after an update: the key names the file.
std::optional<QString> file_identity(const QString& path) {
    struct stat info {};
    // stat() follows links, so a link pointed at another file gets a new identity.
    if (::stat(QFile::encodeName(path).constData(), &info) != 0) {
        return std::nullopt;
    }
    return identity_of(path, info);
}

}  // namespace

bool YtdlpChoice::is_verified(const std::string& name) {
    QString error;
    const platform::PrivateFolder folder = open_tool_folder(settings_, false, &error);
    struct stat info {};
    // The entry itself is looked at, not what it points to, so a link under a tool's name is
    // turned away.
    if (!folder.valid() || ::fstatat(folder.fd(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(info.st_mode)) {
        return false;
    }
    // The record's own identity is part of the key: a new record is read again.
    struct stat record_info {};
    ::fstatat(folder.fd(), "verified", &record_info, AT_SYMLINK_NOFOLLOW);
    const QString identity = identity_of(QString::fromStdString(name), info) +
                             identity_of(QStringLiteral("verified"), record_info);
    {
        const std::lock_guard lock(mutex_);
        if (const auto known = verified_.find(name);
            known != verified_.end() && known->second == identity) {
            return true;
        }
    }
    if (!VerifiedRecord::read(folder).match(folder, name, name)) {
        return false;
    }
    const std::lock_guard lock(mutex_);
    // The identity was taken before the hashing, so a file changed since then no longer matches it
    // and is hashed again next time. A failure is not stored, so a repaired file is looked at
    // afresh.
    verified_[name] = identity;
    return true;
}

YtdlpChoice::Origin YtdlpChoice::origin() {
    if (!settings_.explicit_ytdlp.isEmpty()) {
        return Origin::Environment;
    }
    if (is_verified("yt-dlp")) {
        return Origin::Ours;
    }
    return Origin::Path;
}

platform::YtdlpCommand YtdlpChoice::command() {
    platform::YtdlpCommand command;
    switch (origin()) {
        case Origin::Environment:
            command.program = settings_.explicit_ytdlp;
            break;
        case Origin::Ours:
            command.program = QString::fromStdString(ytdlp_path(settings_).string());
            break;
        case Origin::Path:
            break;  // "yt-dlp", found by the start itself
    }
    const std::filesystem::path deno = deno_path(settings_);
    // is_verified() comes first, which spares a child process when there is no deno to pass on.
    // repair_deno_now() relies on these arguments: when deno is verified but they are absent, it
    // takes yt-dlp to be too old.
    if (is_verified("deno") && has_js_runtimes(command.program)) {
        command.leading_arguments = {
            QStringLiteral("--js-runtimes"),
            QStringLiteral("deno:") + QString::fromStdString(deno.string())};
    }
    return command;
}

bool YtdlpChoice::has_js_runtimes(const QString& program) {
    const QString path = resolved(program);
    const auto identity = file_identity(path);
    if (path.isEmpty() || !identity) {
        return false;
    }
    {
        const std::lock_guard lock(mutex_);
        if (const auto known = js_runtimes_.find(*identity); known != js_runtimes_.end()) {
            return known->second;
        }
    }
    // Older releases stop with "no such option" on it, so ask first.
    const platform::ChildResult help =
        platform::run_child(path, {QStringLiteral("--help")}, kHelpTimeoutMs);
    const bool has = help.succeeded() && help.output.contains("--js-runtimes");
    const std::lock_guard lock(mutex_);
    js_runtimes_[*identity] = has;
    return has;
}

std::optional<QVersionNumber> YtdlpChoice::version(bool* found) {
    // command() may itself run the program with --help, so a first call can start two children,
    // each with its own timeout.
    const QString path = resolved(command().program);
    const auto identity = file_identity(path);
    *found = !path.isEmpty() && identity;
    if (!*found) {
        return std::nullopt;
    }
    {
        const std::lock_guard lock(mutex_);
        // A stored nullopt is an answer too: the program exists, so *found stays true, but its
        // version is not known.
        if (const auto known = versions_.find(*identity); known != versions_.end()) {
            return known->second;
        }
    }
    const platform::ChildResult asked =
        platform::run_child(path, {QStringLiteral("--version")}, kHelpTimeoutMs);
    const auto version = asked.succeeded() ? ytdlp_version(asked.output) : std::nullopt;
    const std::lock_guard lock(mutex_);
    versions_[*identity] = version;
    return version;
}

}  // namespace corvalt::tools
