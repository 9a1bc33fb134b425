#pragma once

// The steps that installing yt-dlp and installing deno share.

#include "tools/tool_install.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QUrl>
#include <QVersionNumber>
#include <filesystem>
#include <optional>

namespace corvalt::platform {
struct FetchResult;
}

namespace corvalt::tools {

// A standalone yt-dlp unpacks itself before it answers; a slow disk takes a while.
constexpr int kSmokeTimeoutMs = 60000;
constexpr qint64 kMaxToolBytes = qint64(512) << 20;

using VersionParser = std::optional<QVersionNumber> (*)(const QByteArray& output);

QString display(const std::filesystem::path& path);
// "9 kB", "34 MB".
QString size_text(qint64 bytes);
// The version a tool answers to --version, or nothing when it is missing or broken.
std::optional<QVersionNumber> version_of(const std::filesystem::path& tool, VersionParser parse);
// A small file (a sums file, a signature) into memory, or the reason in `error`.
std::optional<QByteArray> fetch_small(platform::HttpsFetch& fetch, const QUrl& url, QString* error);
bool write_file(const QString& path, const QByteArray& content);
QByteArray sha256_of(QFile& file);

// The newest tag at `source`, or why it cannot be learned.
struct Latest {
    std::optional<QString> tag;
    QString error;
};
Latest latest_tag(platform::HttpsFetch& fetch, const ReleaseSource& source, const QString& asset);

InstallOutcome failed(const QString& why);
// Why no install from `source` can begin (no official build for this machine, a
// refused address, no tool folder); empty when one can.
QString install_blocker(const ToolSettings& settings, const ReleaseSource& source);
// Says where the files come from when that is not the official address.
void name_outside_source(const ReleaseSource& source, const QString& tool,
                         const InstallEvents& events);
// Downloads `url` into `out`, telling the waiting what is going on.
platform::FetchResult download_tool(platform::HttpsFetch& fetch, const QUrl& url, QFile& out,
                                    const QString& what, const InstallEvents& events);

}  // namespace corvalt::tools
