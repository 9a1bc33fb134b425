// The one way our tools are installed, and what sets each tool's releases apart.
#pragma once

#include "platform/private_folder.h"
#include "tools/tool_install.h"
#include "tools/verified_record.h"

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <QVersionNumber>
#include <filesystem>
#include <optional>
#include <string>

namespace corvalt::platform {
class HttpsFetch;
}  // namespace corvalt::platform

namespace corvalt::tools {

// A standalone yt-dlp unpacks itself before it answers; a slow disk takes a while.
constexpr int kSmokeTimeoutMs = 60000;
constexpr qint64 kMaxToolBytes = qint64(512) << 20;

using VersionParser = std::optional<QVersionNumber> (*)(const QByteArray& output);

// What an install works in: the open tool folder and its record.
struct ToolPlace {
    const ToolSettings& settings;
    const platform::PrivateFolder& folder;
    VerifiedRecord& record;
    const InstallEvents& events;
};

// One of our tools: its file name, which is also its name in the record.
struct ToolKind {
    std::string name;  // "yt-dlp", "deno"
    VersionParser parse;
    QVersionNumber minimum;  // the oldest that works for us
    std::string previous() const { return name + ".previous"; }
};

const ToolKind& ytdlp_tool();
const ToolKind& deno_tool();

// Brings our yt-dlp up to the newest release: the tag from the release
// address, the sums file checked against yt-dlp's key, the asset against the
// sums, a --version run of it, and only then into place, the old copy kept
// as "yt-dlp.previous". A file that fails a check is deleted and named.
InstallOutcome install_ytdlp(const ToolPlace& place, platform::HttpsFetch& fetch);
// Likewise for deno, whose releases publish a sha256sum file beside each
// archive (and no signature): its HTTPS address is the trust there.
InstallOutcome install_deno(const ToolPlace& place, platform::HttpsFetch& fetch);

// What sets one tool's releases apart; install_tool() takes every other step alike.
struct ToolRelease {
    const ToolKind& tool;
    const ReleaseSource& source;
    QString asset;  // the release file for this machine
    // The SHA-256 (lower-case hex) that the release `tag` publishes for the
    // asset, once it is trusted; nothing, with why in `failure`, when it
    // cannot be. A file it refuses is named in a notice.
    // A release that fails its signature sets `signature_failed`.
    using Checksum = std::optional<QByteArray> (*)(const ToolPlace& place,
                                                   platform::HttpsFetch& fetch, const QString& tag,
                                                   QString* failure, bool* signature_failed);
    Checksum checksum;
    QString checksum_file;  // where the checksum comes from, as a notice names it
    bool zipped = false;    // the asset is a zip archive holding the tool under its name
    bool v_tags = false;    // tags read "v2.5.6", and the version is shown without the "v"
    QString refused;        // the failure when the staged tool is refused; %1 is the tag
};

// Brings `release`'s tool up to the newest release, or says why not: the tag
// from the release address, the asset downloaded and checked against its
// checksum (then unpacked, if zipped), a --version run of it, and only then
// into place, the old copy kept as the previous one.
InstallOutcome install_tool(const ToolPlace& place, platform::HttpsFetch& fetch,
                            const ToolRelease& release);

QString display(const std::filesystem::path& path);
// A small file (a sums file, a signature, a key) into memory, or the reason in `error`.
std::optional<QByteArray> fetch_small(platform::HttpsFetch& fetch, const QUrl& url,
                                      const ToolSettings& settings, QString* error);
// Says where the files come from when that is not the official address.
void name_outside_source(const ReleaseSource& source, const QString& tool,
                         const InstallEvents& events);

}  // namespace corvalt::tools
