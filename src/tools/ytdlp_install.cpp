// Installs the program's own yt-dlp once its release is verified.
#include "platform/https_fetch.h"
#include "platform/signature_check.h"
#include "platform/staged_file.h"
#include "tools/install_steps.h"
#include "tools/release_files.h"
#include "tools/release_key.h"

namespace corvalt::tools {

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
    const ReleaseSource& source = settings.ytdlp_releases;
    if (const QString why = install_blocker(settings, source); !why.isEmpty()) {
        return failed(why);
    }
    const auto installed = settle_tool(place, ytdlp_tool());
    const Latest latest = latest_tag(fetch, settings, source, settings.ytdlp_asset);
    if (!latest.tag) {
        return failed(latest.error);
    }
    const QString tag = *latest.tag;
    const auto offered = tag_version(tag);
    // Without an installed version any tag goes on to be installed. With one, a tag that does not
    // parse counts as not newer: 2024.05.01 installed stays when the tag is 2024.05.01, an older
    // one or unreadable.
    if (installed && (!offered || *offered <= *installed)) {
        return {InstallOutcome::Current, installed->toString()};
    }

    place.events.installing();
    name_outside_source(source, QStringLiteral("yt-dlp"), place.events);
    QString error;
    const QUrl sums_url = tagged_file_url(source.base, tag, QStringLiteral("SHA2-256SUMS"));
    const auto sums = fetch_small(fetch, sums_url, settings, &error);
    if (!sums) {
        return failed(error);
    }
    const auto signature =
        fetch_small(fetch, tagged_file_url(source.base, tag, QStringLiteral("SHA2-256SUMS.sig")),
                    settings, &error);
    if (!signature) {
        place.events.notice(
            QStringLiteral("Refused yt-dlp %1: its SHA2-256SUMS has no signature (%2).")
                .arg(tag, error));
        return failed(QStringLiteral("the release's checksums are not signed"));
    }
    const auto key = ytdlp_release_key(place, fetch, &error);
    if (!key) {
        return failed(QStringLiteral("no release key of yt-dlp to check it with: ") + error);
    }
    const platform::SignatureVerdict verdict =
        platform::check_detached_signature(key->file, key->fingerprint, *sums, *signature);
    // The verdict covers the exact bytes in `sums`, so sha256_for() has to read that same buffer
    // and only after this check. A hash taken before it, or from a second fetch, would have no
    // signature behind it.
    if (!verdict.good) {
        place.events.notice(
            QStringLiteral("Refused and deleted %1: its signature is not good (%2).")
                .arg(sums_url.toDisplayString(), verdict.reason));
        return failed(QStringLiteral("the release's checksums are not signed by yt-dlp's key"));
    }
    const auto expected = sha256_for(*sums, settings.ytdlp_asset, &error);
    if (!expected) {
        place.events.notice(QStringLiteral("Refused yt-dlp %1: %2.").arg(tag, error));
        return failed(QStringLiteral("SHA2-256SUMS of %1: %2").arg(tag, error));
    }

    platform::StagedFile staged(place.folder, ytdlp_tool().name);
    if (!staged.is_open()) {
        return failed(staged.error());
    }
    const QUrl asset_url = tagged_file_url(source.base, tag, settings.ytdlp_asset);
    const platform::FetchResult got =
        download_tool(fetch, asset_url, staged.file(), QStringLiteral("yt-dlp ") + tag, place);
    if (!got.ok) {
        return failed(got.error);
    }
    // Hashes the staged file itself, so what is compared is what was written to disk. This has to
    // come before finish() and check_and_commit(), which take the file further towards its final
    // place.
    if (sha256_of(staged.file()) != *expected) {
        place.events.notice(
            QStringLiteral("Refused and deleted %1: it does not match its SHA-256 in "
                           "the signed SHA2-256SUMS.")
                .arg(asset_url.toDisplayString()));
        return failed(QStringLiteral("the downloaded yt-dlp does not match its checksum"));
    }
    if (!staged.finish(true)) {
        return failed(staged.error());
    }
    if (!check_and_commit(place, ytdlp_tool(), staged, tag)) {
        return failed(QStringLiteral("yt-dlp %1 was refused").arg(tag));
    }
    return {InstallOutcome::Installed, tag};
}

}  // namespace corvalt::tools
