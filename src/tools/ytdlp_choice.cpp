#include "tools/ytdlp_choice.h"

#include "platform/child_run.h"
#include "tools/tool_install.h"

#include <sys/stat.h>
#include <unistd.h>
#include <QFile>
#include <QStandardPaths>

namespace corvalt::tools {

namespace {

constexpr int kHelpTimeoutMs = 60000;

bool is_executable(const std::filesystem::path& file) {
    return ::access(file.c_str(), X_OK) == 0;
}

// The same path can hold another file after an update: the key names the file.
std::optional<QString> file_identity(const QString& path) {
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0) {
        return std::nullopt;
    }
    return QStringLiteral("%1:%2:%3:%4:%5")
        .arg(path)
        .arg(info.st_dev)
        .arg(info.st_ino)
        .arg(info.st_size)
        .arg(info.st_mtim.tv_sec * 1000000000LL + info.st_mtim.tv_nsec);
}

}  // namespace

YtdlpChoice::Origin YtdlpChoice::origin() const {
    if (!settings_.explicit_ytdlp.isEmpty()) {
        return Origin::Environment;
    }
    if (is_executable(ytdlp_path(settings_))) {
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
    if (is_executable(deno) && has_js_runtimes(command.program)) {
        command.leading_arguments = {
            QStringLiteral("--js-runtimes"),
            QStringLiteral("deno:") + QString::fromStdString(deno.string())};
    }
    return command;
}

bool YtdlpChoice::has_js_runtimes(const QString& program) {
    const QString path =
        program.contains(QLatin1Char('/')) ? program : QStandardPaths::findExecutable(program);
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

}  // namespace corvalt::tools
