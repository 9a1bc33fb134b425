#include "platform/https_fetch.h"
#include "platform/signature_check.h"
#include "platform/staged_file.h"
#include "tools/install_steps.h"
#include "tools/release_files.h"

#include <unistd.h>
#include <QTemporaryDir>

namespace corvalt::tools {

namespace {

// A copy of ours that no longer starts (a disk fault, say) gives way to the
// previous one, so that runs go on even offline.
void restore_previous_if_broken(const std::filesystem::path& current,
                                const std::filesystem::path& previous,
                                const InstallEvents& events) {
    if (::access(current.c_str(), F_OK) != 0 || version_of(current, ytdlp_version)) {
        return;
    }
    const auto older = version_of(previous, ytdlp_version);
    if (!older || ::rename(previous.c_str(), current.c_str()) != 0) {
        return;
    }
    platform::sync_folder(current.parent_path());
    events.notice(QStringLiteral("Corvalt's yt-dlp does not start any more; it went back to the "
                                 "previous copy, yt-dlp %1.")
                      .arg(older->toString()));
}

}  // namespace

InstallOutcome install_ytdlp(const ToolSettings& settings, platform::HttpsFetch& fetch,
                             const InstallEvents& events) {
    const ReleaseSource& source = settings.ytdlp_releases;
    if (const QString why = install_blocker(settings, source); !why.isEmpty()) {
        return failed(why);
    }
    restore_previous_if_broken(ytdlp_path(settings), settings.folder / "yt-dlp.previous", events);
    const Latest latest = latest_tag(fetch, source, settings.ytdlp_asset);
    if (!latest.tag) {
        return failed(latest.error);
    }
    const QString tag = *latest.tag;
    const std::filesystem::path target = ytdlp_path(settings);
    const auto installed = version_of(target, ytdlp_version);
    const auto offered = tag_version(tag);
    if (installed && (!offered || *offered <= *installed)) {
        return {InstallOutcome::Current, installed->toString()};
    }

    events.installing();
    name_outside_source(source, QStringLiteral("yt-dlp"), events);
    QTemporaryDir work(display(settings.folder / "check-XXXXXX"));
    if (!work.isValid()) {
        return failed(QStringLiteral("no room for the downloads: ") + work.errorString());
    }
    QString error;
    const QUrl sums_url = tagged_file_url(source.base, tag, QStringLiteral("SHA2-256SUMS"));
    const auto sums = fetch_small(fetch, sums_url, &error);
    if (!sums) {
        return failed(error);
    }
    const auto signature = fetch_small(
        fetch, tagged_file_url(source.base, tag, QStringLiteral("SHA2-256SUMS.sig")), &error);
    if (!signature) {
        events.notice(QStringLiteral("Refused yt-dlp %1: its SHA2-256SUMS has no signature (%2).")
                          .arg(tag, error));
        return failed(QStringLiteral("the release's checksums are not signed"));
    }
    const QString sums_file = work.filePath(QStringLiteral("SHA2-256SUMS"));
    const QString signature_file = work.filePath(QStringLiteral("SHA2-256SUMS.sig"));
    if (!write_file(sums_file, *sums) || !write_file(signature_file, *signature)) {
        return failed(QStringLiteral("cannot write in %1").arg(work.path()));
    }
    if (settings.key_from_environment) {
        events.notice(QStringLiteral("Checking yt-dlp's signature with the key in %1, as "
                                     "CORVALT_YTDLP_KEY says.")
                          .arg(settings.ytdlp_key));
    }
    const platform::SignatureVerdict verdict =
        platform::check_detached_signature(settings.ytdlp_key, sums_file, signature_file);
    if (!verdict.good) {
        QFile::remove(sums_file);
        QFile::remove(signature_file);
        events.notice(QStringLiteral("Refused and deleted %1: its signature is not good (%2).")
                          .arg(sums_url.toDisplayString(), verdict.reason));
        return failed(QStringLiteral("the release's checksums are not signed by yt-dlp's key"));
    }
    const auto expected = sha256_for(*sums, settings.ytdlp_asset);
    if (!expected) {
        return failed(
            QStringLiteral("SHA2-256SUMS of %1 does not list %2").arg(tag, settings.ytdlp_asset));
    }

    platform::StagedFile staged(target);
    if (!staged.is_open()) {
        return failed(staged.error());
    }
    const QUrl asset_url = tagged_file_url(source.base, tag, settings.ytdlp_asset);
    const platform::FetchResult got =
        download_tool(fetch, asset_url, staged.file(), QStringLiteral("yt-dlp ") + tag, events);
    if (!got.ok) {
        return failed(got.error);
    }
    if (sha256_of(staged.file()) != *expected) {
        events.notice(QStringLiteral("Refused and deleted %1: it does not match its SHA-256 in "
                                     "the signed SHA2-256SUMS.")
                          .arg(asset_url.toDisplayString()));
        return failed(QStringLiteral("the downloaded yt-dlp does not match its checksum"));
    }
    if (!staged.finish(true)) {
        return failed(staged.error());
    }
    // Verified: only now may it run.
    if (!version_of(staged.staged_path(), ytdlp_version)) {
        events.notice(
            QStringLiteral("The new yt-dlp %1 does not start; the copy in use stays.").arg(tag));
        return failed(QStringLiteral("yt-dlp %1 does not start on this computer").arg(tag));
    }
    if (!staged.commit(settings.folder / "yt-dlp.previous")) {
        return failed(staged.error());
    }
    return {InstallOutcome::Installed, tag};
}

}  // namespace corvalt::tools
