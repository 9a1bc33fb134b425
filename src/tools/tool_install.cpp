/*
 * Keeps the program's own yt-dlp and deno up to date in one folder. Both installers learn the
 * newest tag from a redirect, compare it with what the installed copy answers to --version,
 * download the release, check its SHA-256, run the new program once and only then commit it. For
 * yt-dlp the sums file must first carry a good signature; deno has a sums file for each asset and
 * is unpacked from a zip. A step that fails returns the reason before commit() is reached, so the
 * order of the steps is what protects the copy in use.
 */
#include "tools/tool_install.h"

#include "platform/child_run.h"
#include "platform/https_fetch.h"
#include "platform/signature_check.h"
#include "platform/staged_file.h"
#include "platform/zip_entry.h"
#include "tools/release_files.h"

#include <sys/stat.h>
#include <unistd.h>
#include <QBuffer>
#include <QCryptographicHash>
#include <QFile>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <optional>

namespace corvalt::tools {

namespace {

// A standalone yt-dlp unpacks itself before it answers; a slow disk takes a while.
constexpr int kSmokeTimeoutMs = 60000;
// 1048576 bytes. It bounds the sums and signature files, which fetch_small() holds in memory.
constexpr qint64 kMaxSumsBytes = 1 << 20;
// 512 MiB. It bounds a download and also the size of deno once unpacked.
constexpr qint64 kMaxToolBytes = qint64(512) << 20;

QString display(const std::filesystem::path& path) {
    return QString::fromStdString(path.string());
}

// Rounds kB up, so that one byte shows as 1 kB and not 0, and MB to the nearest: 1499999 gives 1
// MB, 1500000 gives 2 MB.
QString size_text(qint64 bytes) {
    if (bytes < 1000000) {
        return QStringLiteral("%1 kB").arg((bytes + 999) / 1000);
    }
    return QStringLiteral("%1 MB").arg((bytes + 500000) / 1000000);
}

// The version a tool of ours answers, or nothing when it is missing or broken.
template <typename Parse>
std::optional<QVersionNumber> version_of(const std::filesystem::path& tool, Parse parse) {
    // A missing file and one without execute permission end here, before a process is started.
    if (::access(tool.c_str(), X_OK) != 0) {
        return std::nullopt;
    }
    // This runs the file, so a download may be passed in only after its checksum has matched.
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
    // The bytes go through `buffer` into `body`. When the download fails, whatever had arrived is
    // dropped with it.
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
    // Writing left the position at the end, and addData() reads from the current position on.
    // Without the seek the hash would cover no bytes at all.
    file.seek(0);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(&file);
    return hash.result().toHex();
}

// The newest tag at `source`, or why it cannot be learned.
struct Latest {
    // Empty exactly when `error` holds the reason, so callers test this first.
    std::optional<QString> tag;
    QString error;
};

Latest latest_tag(platform::HttpsFetch& fetch, const ReleaseSource& source, const QString& asset) {
    // The asset's name is part of the question and of the expected answer: tag_from_redirect()
    // wants the redirect to end in the same name.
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

// Says where the files come from when that is not the official address.
void name_outside_source(const ReleaseSource& source, const QString& tool,
                         const InstallEvents& events) {
    if (!source.variable.isEmpty()) {
        events.notice(QStringLiteral("Getting %1 from %2, as %3 says.")
                          .arg(tool, source.base.toDisplayString(), source.variable));
    }
}

// Downloads `url` into `staged`, telling the waiting what is going on.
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
            // Without a known total there is no fraction to tell, and a total of zero would be a
            // division by zero.
            if (total > 0) {
                events.progress(static_cast<double>(received) / static_cast<double>(total));
            }
        });
}

// A copy of ours that no longer starts (a disk fault, say) gives way to the
// previous one, so that runs go on even offline.
void restore_previous_if_broken(const std::filesystem::path& current,
                                const std::filesystem::path& previous,
                                const InstallEvents& events) {
    // Nothing is done when there is no current copy, or when it still answers with a version.
    if (::access(current.c_str(), F_OK) != 0 || version_of(current, ytdlp_version)) {
        return;
    }
    const auto older = version_of(previous, ytdlp_version);
    // The previous copy has to answer before it is moved. The rename replaces the broken file in
    // one step and uses up the previous copy, so there is none to go back to until a later install
    // keeps one.
    if (!older || ::rename(previous.c_str(), current.c_str()) != 0) {
        return;
    }
    platform::sync_folder(current.parent_path());
    events.notice(QStringLiteral("Corvalt's yt-dlp does not start any more; it went back to the "
                                 "previous copy, yt-dlp %1.")
                      .arg(older->toString()));
}

}  // namespace

// Returns an empty string on success, otherwise the reason. Both installers call this on every
// run, so a folder that already existed with wider permissions is narrowed to its owner (mode
// 0700) as well.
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

InstallOutcome install_ytdlp(const ToolSettings& settings, platform::HttpsFetch& fetch,
                             const InstallEvents& events) {
    const ReleaseSource& source = settings.ytdlp_releases;
    // Refusals that the settings already hold come first, before the folder or the network is
    // touched.
    if (!settings.machine_refused.isEmpty()) {
        return failed(settings.machine_refused);
    }
    if (!source.refused.isEmpty()) {
        return failed(source.refused);
    }
    if (const QString error = prepare_tool_folder(settings.folder); !error.isEmpty()) {
        return failed(error);
    }
    // Must come before latest_tag(): offline that call fails and the function returns, and a
    // broken copy would stay in place.
    restore_previous_if_broken(ytdlp_path(settings), settings.folder / "yt-dlp.previous", events);
    const Latest latest = latest_tag(fetch, source, settings.ytdlp_asset);
    if (!latest.tag) {
        return failed(latest.error);
    }
    const QString tag = *latest.tag;
    const std::filesystem::path target = ytdlp_path(settings);
    // Asked after the possible restore, so this is the version of the copy that runs will use now.
    const auto installed = version_of(target, ytdlp_version);
    const auto offered = tag_version(tag);
    // With a working copy, a tag that cannot be read as a version counts as nothing newer.
    // Installed 2026.12.10 stays for the tag 2026.12.10 and gives way to 2026.12.10.1. Without a
    // working copy any tag goes on to the download.
    if (installed && (!offered || *offered <= *installed)) {
        // The text is rebuilt from the numbers, so leading zeros are gone: 2026.01.02 is told as
        // 2026.1.2.
        return {InstallOutcome::Current, installed->toString()};
    }

    // Reached only when a new copy is wanted; a check that ends with Current never makes this
    // call.
    events.installing();
    name_outside_source(source, QStringLiteral("yt-dlp"), events);
    // Holds only the sums file and its signature, and deletes itself with its contents on every
    // return below.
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
    // The signature check takes paths, so both bodies are written out. The same bytes stay in
    // `sums`, and the checksum is read from there later.
    if (!write_file(sums_file, *sums) || !write_file(signature_file, *signature)) {
        return failed(QStringLiteral("cannot write in %1").arg(work.path()));
    }
    if (settings.key_from_environment) {
        events.notice(QStringLiteral("Checking yt-dlp's signature with the key in %1, as "
                                     "CORVALT_YTDLP_KEY says.")
                          .arg(settings.ytdlp_key));
    }
    // The signature covers the sums file, and the sums file covers the program. No checksum may be
    // taken from `sums` before this verdict is good.
    const platform::SignatureVerdict verdict =
        platform::check_detached_signature(settings.ytdlp_key, sums_file, signature_file);
    if (!verdict.good) {
        // Removed before the notice that calls them deleted; the temporary folder itself goes only
        // when the function returns.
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

    // Opened only once the expected checksum is known, so a refused sums file costs no large
    // download.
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
    // Both sides are lower-case hex text, so a plain comparison is enough.
    if (sha256_of(staged.file()) != *expected) {
        events.notice(QStringLiteral("Refused and deleted %1: it does not match its SHA-256 in "
                                     "the signed SHA2-256SUMS.")
                          .arg(asset_url.toDisplayString()));
        return failed(QStringLiteral("the downloaded yt-dlp does not match its checksum"));
    }
    // Has to come before the trial run below, which starts the file by its staged path.
    if (!staged.finish(true)) {
        return failed(staged.error());
    }
    // Verified: only now may it run.
    if (!version_of(staged.staged_path(), ytdlp_version)) {
        events.notice(
            QStringLiteral("The new yt-dlp %1 does not start; the copy in use stays.").arg(tag));
        return failed(QStringLiteral("yt-dlp %1 does not start on this computer").arg(tag));
    }
    // The old copy's name must stay the one that restore_previous_if_broken() is given above, or a
    // later repair would not find it.
    if (!staged.commit(settings.folder / "yt-dlp.previous")) {
        return failed(staged.error());
    }
    // This is the tag as the server named it, while Current gives the version that the tool itself
    // answered.
    return {InstallOutcome::Installed, tag};
}

// Unlike install_ytdlp(), this does not try to bring back a previous copy: a deno that no longer
// starts counts as missing and is downloaded again.
InstallOutcome install_deno(const ToolSettings& settings, platform::HttpsFetch& fetch,
                            const InstallEvents& events) {
    const ReleaseSource& source = settings.deno_releases;
    if (!settings.machine_refused.isEmpty()) {
        return failed(settings.machine_refused);
    }
    if (!source.refused.isEmpty()) {
        return failed(source.refused);
    }
    if (const QString error = prepare_tool_folder(settings.folder); !error.isEmpty()) {
        return failed(error);
    }
    const Latest latest = latest_tag(fetch, source, settings.deno_asset);
    if (!latest.tag) {
        return failed(latest.error);
    }
    const QString tag = *latest.tag;
    // Only for people to read: "v2.5.6" is shown as "2.5.6". The addresses below need the tag
    // unchanged.
    const QString shown = tag.startsWith(QLatin1Char('v')) ? tag.mid(1) : tag;
    const std::filesystem::path target = deno_path(settings);
    const auto installed = version_of(target, deno_version);
    const auto offered = tag_version(tag);
    // A deno below the minimum is never current, even when the server has nothing newer. Installed
    // 2.2.9 with the tag v2.2.9 goes on to the download, and the version test before commit() then
    // refuses it.
    if (installed && *installed >= minimum_deno() && (!offered || *offered <= *installed)) {
        return {InstallOutcome::Current, installed->toString()};
    }

    events.installing();
    name_outside_source(source, QStringLiteral("deno"), events);
    QString error;
    // Each asset has its own sums file, named after it: "deno.zip" would have
    // "deno.zip.sha256sum".
    const QString sums_name = settings.deno_asset + QStringLiteral(".sha256sum");
    const auto sums = fetch_small(fetch, tagged_file_url(source.base, tag, sums_name), &error);
    if (!sums) {
        return failed(error);
    }
    const auto expected = sha256_for(*sums, settings.deno_asset);
    if (!expected) {
        return failed(QStringLiteral("%1 of deno %2 names no checksum for %3")
                          .arg(sums_name, tag, settings.deno_asset));
    }
    // The X's become random characters and the file deletes itself on return, so the zip is gone
    // after a success too.
    QTemporaryFile archive(display(settings.folder / "deno-XXXXXX.zip"));
    if (!archive.open()) {
        return failed(archive.errorString());
    }
    const QUrl asset_url = tagged_file_url(source.base, tag, settings.deno_asset);
    const platform::FetchResult got =
        download_tool(fetch, asset_url, archive, QStringLiteral("deno ") + shown, events);
    if (!got.ok) {
        return failed(got.error);
    }
    // QFile buffers what it writes, and extract_zip_entry() later opens the archive by name. The
    // flush makes sure that it finds all the bytes that were hashed.
    if (!archive.flush() || sha256_of(archive) != *expected) {
        archive.remove();
        events.notice(QStringLiteral("Refused and deleted %1: it does not match its SHA-256 in %2.")
                          .arg(asset_url.toDisplayString(), sums_name));
        return failed(QStringLiteral("the downloaded deno does not match its checksum"));
    }
    // Nothing is unpacked until the archive as a whole has matched its checksum.
    platform::StagedFile staged(target);
    if (!staged.is_open()) {
        return failed(staged.error());
    }
    // The limit is needed again here, because the one on the download bounds only the packed size.
    if (!platform::extract_zip_entry(archive.fileName(), QStringLiteral("deno"), staged.file(),
                                     kMaxToolBytes, &error)) {
        return failed(QStringLiteral("cannot unpack deno %1: %2").arg(tag, error));
    }
    if (!staged.finish(true)) {
        return failed(staged.error());
    }
    // The version is kept, not just tested for being there, because a deno that starts may still
    // be older than the minimum.
    const auto version = version_of(staged.staged_path(), deno_version);
    if (!version || *version < minimum_deno()) {
        events.notice(QStringLiteral("The new deno %1 does not start or is older than %2; the "
                                     "copy in use stays.")
                          .arg(tag, minimum_deno().toString()));
        return failed(QStringLiteral("deno %1 does not work on this computer").arg(tag));
    }
    if (!staged.commit(settings.folder / "deno.previous")) {
        return failed(staged.error());
    }
    // Without the "v", so that it reads like the version text that Current returns.
    return {InstallOutcome::Installed, shown};
}

}  // namespace corvalt::tools
