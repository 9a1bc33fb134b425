#pragma once

// The steps that installing yt-dlp and installing deno share.

#include "platform/private_folder.h"
#include "tools/tool_install.h"
#include "tools/verified_record.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QUrl>
#include <QVersionNumber>
#include <filesystem>
#include <optional>
#include <string>

namespace corvalt::platform {
struct FetchResult;
class StagedFile;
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

QString display(const std::filesystem::path& path);
QByteArray sha256_of(QFile& file);
// "9 kB", "34 MB".
QString size_text(qint64 bytes);
// Our working copy of `tool`, after the clean-up: a file under its name (or
// its previous copy's) that is not one we verified is removed, unrun, and
// named in the log, so that a file is run only once it matches the record; a
// copy that does not match or no longer starts gives way to the previous
// verified copy. The version in place, if any.
std::optional<QVersionNumber> settle_tool(const ToolPlace& place, const ToolKind& tool);
// A small file (a sums file, a signature, a key) into memory, or the reason in `error`.
std::optional<QByteArray> fetch_small(platform::HttpsFetch& fetch, const QUrl& url,
                                      const ToolSettings& settings, QString* error);

// The newest tag at `source`, or why it cannot be learned.
struct Latest {
    std::optional<QString> tag;
    QString error;
};
Latest latest_tag(platform::HttpsFetch& fetch, const ToolSettings& settings,
                  const ReleaseSource& source, const QString& asset);

InstallOutcome failed(const QString& why);
// Why no install from `source` can begin (no official build for this machine,
// a refused address); empty when one can.
QString install_blocker(const ToolSettings& settings, const ReleaseSource& source);
// Says where the files come from when that is not the official address.
void name_outside_source(const ReleaseSource& source, const QString& tool,
                         const InstallEvents& events);
// Downloads `url` into `out`, telling the waiting what is going on.
platform::FetchResult download_tool(platform::HttpsFetch& fetch, const QUrl& url, QFile& out,
                                    const QString& what, const ToolPlace& place);
// The last checks of a staged tool, which has passed its checksum: it starts,
// answers with the version of its tag, and is not older than any copy verified
// here before. Then it is recorded and moved into place, the old copy kept as
// the previous one. False when it is refused (and that told) or cannot be.
bool check_and_commit(const ToolPlace& place, const ToolKind& tool, platform::StagedFile& staged,
                      const QString& tag);

}  // namespace corvalt::tools
