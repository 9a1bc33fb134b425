#include "tools/install_steps.h"

#include "platform/child_run.h"
#include "platform/https_fetch.h"
#include "tools/release_files.h"

#include <sys/stat.h>
#include <unistd.h>
#include <QBuffer>
#include <QCryptographicHash>

namespace corvalt::tools {

namespace {

constexpr qint64 kMaxSumsBytes = 1 << 20;

}  // namespace

QString display(const std::filesystem::path& path) {
    return QString::fromStdString(path.string());
}

QString size_text(qint64 bytes) {
    if (bytes < 1000000) {
        return QStringLiteral("%1 kB").arg((bytes + 999) / 1000);
    }
    return QStringLiteral("%1 MB").arg((bytes + 500000) / 1000000);
}

std::optional<QVersionNumber> version_of(const std::filesystem::path& tool, VersionParser parse) {
    if (::access(tool.c_str(), X_OK) != 0) {
        return std::nullopt;
    }
    const platform::ChildResult answer =
        platform::run_child(display(tool), {QStringLiteral("--version")}, kSmokeTimeoutMs);
    if (!answer.succeeded()) {
        return std::nullopt;
    }
    return parse(answer.output);
}

std::optional<QByteArray> fetch_small(platform::HttpsFetch& fetch, const QUrl& url,
                                      QString* error) {
    QByteArray body;
    QBuffer buffer(&body);
    buffer.open(QIODevice::WriteOnly);
    const platform::FetchResult result = fetch.download(url, buffer, kMaxSumsBytes);
    if (!result.ok) {
        *error = result.error;
        return std::nullopt;
    }
    return body;
}

bool write_file(const QString& path, const QByteArray& content) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

QByteArray sha256_of(QFile& file) {
    file.seek(0);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(&file);
    return hash.result().toHex();
}

Latest latest_tag(platform::HttpsFetch& fetch, const ReleaseSource& source, const QString& asset) {
    const QUrl asked = latest_asset_url(source.base, asset);
    const platform::FetchResult answer = fetch.redirect_target(asked);
    if (!answer.ok) {
        return {std::nullopt, QStringLiteral("cannot reach ") + answer.error};
    }
    if (auto tag = tag_from_redirect(source.base, asset, answer.location)) {
        return {tag, QString()};
    }
    return {std::nullopt, QStringLiteral("%1 sent an unexpected address, %2")
                              .arg(asked.toDisplayString(), answer.location.toDisplayString())};
}

InstallOutcome failed(const QString& why) {
    return {InstallOutcome::Failed, why};
}

QString install_blocker(const ToolSettings& settings, const ReleaseSource& source) {
    if (const QString refused = source_refusal(settings, source); !refused.isEmpty()) {
        return refused;
    }
    return prepare_tool_folder(settings.folder);
}

void name_outside_source(const ReleaseSource& source, const QString& tool,
                         const InstallEvents& events) {
    if (!source.variable.isEmpty()) {
        events.notice(QStringLiteral("Getting %1 from %2, as %3 says.")
                          .arg(tool, source.base.toDisplayString(), source.variable));
    }
}

platform::FetchResult download_tool(platform::HttpsFetch& fetch, const QUrl& url, QFile& out,
                                    const QString& what, const InstallEvents& events) {
    return fetch.download(
        url, out, kMaxToolBytes,
        [&](qint64 total) {
            events.status(total > 0
                              ? QStringLiteral("Getting %1 (%2)...").arg(what, size_text(total))
                              : QStringLiteral("Getting %1...").arg(what));
        },
        [&](qint64 received, qint64 total) {
            if (total > 0) {
                events.progress(static_cast<double>(received) / static_cast<double>(total));
            }
        });
}

QString prepare_tool_folder(const std::filesystem::path& folder) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error || !std::filesystem::is_directory(folder)) {
        return QStringLiteral("cannot create %1: %2")
            .arg(display(folder), QString::fromLocal8Bit(error.message()));
    }
    // Programs we run live here: nobody else may put one in.
    if (::chmod(folder.c_str(), S_IRWXU) != 0) {
        return QStringLiteral("cannot make %1 private").arg(display(folder));
    }
    return QString();
}

}  // namespace corvalt::tools
