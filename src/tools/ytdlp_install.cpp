// Installs the program's own yt-dlp once its release is verified.
#include "platform/https_fetch.h"
#include "platform/signature_check.h"
#include "tools/install_steps.h"
#include "tools/release_files.h"
#include "tools/release_key.h"

namespace corvalt::tools {

namespace {

// The asset's SHA-256 in the release's SHA2-256SUMS, once that file's
// signature checks against yt-dlp's release key.
std::optional<QByteArray> signed_checksum(const ToolPlace& place, platform::HttpsFetch& fetch,
                                          const QString& tag, QString* failure,
                                          bool* signature_failed) {
    const ToolSettings& settings = place.settings;
    const ReleaseSource& source = settings.ytdlp_releases;
    QString error;
    const QUrl sums_url = tagged_file_url(source.base, tag, QStringLiteral("SHA2-256SUMS"));
    const auto sums = fetch_small(fetch, sums_url, settings, &error);
    if (!sums) {
        *failure = error;
        return std::nullopt;
    }
    const auto signature =
        fetch_small(fetch, tagged_file_url(source.base, tag, QStringLiteral("SHA2-256SUMS.sig")),
                    settings, &error);
    if (!signature) {
        place.events.notice(
            QStringLiteral("Refused yt-dlp %1: its SHA2-256SUMS has no signature (%2).")
                .arg(tag, error));
        *failure = QStringLiteral("the release's checksums are not signed");
        *signature_failed = true;
        return std::nullopt;
    }
    const auto key = ytdlp_release_key(place, fetch, &error);
    if (!key) {
        *failure = QStringLiteral("no release key of yt-dlp to check it with: ") + error;
        return std::nullopt;
    }
    const platform::SignatureVerdict verdict =
        platform::check_detached_signature(key->file, key->fingerprint, *sums, *signature);
    if (!verdict.good) {
        place.events.notice(
            QStringLiteral("Refused and deleted %1: its signature is not good (%2).")
                .arg(sums_url.toDisplayString(), verdict.reason));
        *failure = QStringLiteral("the release's checksums are not signed by yt-dlp's key");
        *signature_failed = true;
        return std::nullopt;
    }
    const auto expected = sha256_for(*sums, settings.ytdlp_asset, &error);
    if (!expected) {
        place.events.notice(QStringLiteral("Refused yt-dlp %1: %2.").arg(tag, error));
        *failure = QStringLiteral("SHA2-256SUMS of %1: %2").arg(tag, error);
    }
    return expected;
}

}  // namespace

// Replaces the yt-dlp in place.folder when a newer release tag is offered, through a chain in
// which each step vouches for the next: the release key checks the detached signature of
// SHA2-256SUMS, that list gives the expected hash of the asset, and the hash decides whether the
// download goes on to be committed. A step that fails returns at once, so the later ones do not
// run. The staged file is not opened before a signed hash is in hand, and ToolKind carries the
// tool's name and version check to the shared install steps.
const ToolKind& ytdlp_tool() {
    static const ToolKind kind{"yt-dlp", ytdlp_version, QVersionNumber()};
    return kind;
}

InstallOutcome install_ytdlp(const ToolPlace& place, platform::HttpsFetch& fetch) {
    const ToolSettings& settings = place.settings;
    return install_tool(
        place, fetch,
        {ytdlp_tool(), settings.ytdlp_releases, settings.ytdlp_asset, signed_checksum,
         QStringLiteral("the signed SHA2-256SUMS"),
         /*zipped=*/false, /*v_tags=*/false, QStringLiteral("yt-dlp %1 was refused")});
}

}  // namespace corvalt::tools
