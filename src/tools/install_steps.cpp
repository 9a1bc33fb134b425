// Installs one of our tools from its release, the same way for each.
#include "tools/install_steps.h"

#include "platform/child_run.h"
#include "platform/https_fetch.h"
#include "platform/staged_file.h"
#include "platform/zip_entry.h"
#include "tools/release_files.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QFile>

namespace corvalt::tools {

namespace {

// Provides the stages of a tool install, from settling the copy on disk to putting a new one in
// place. They share a ToolPlace, whose record lists the verified files: check_and_commit adds to
// it and keep_if_verified consults it before a copy may run. An install settles the tool, learns
// the newest tag, fetches the small files and the tool, and commits last. Stages that fail return
// an empty value, false or a failed result, with the reason in an error text or a notice.
constexpr qint64 kMaxSumsBytes = 1 << 20;

std::optional<QVersionNumber> answered_version(const std::filesystem::path& tool,
                                               VersionParser parse) {
    // This runs the file, so callers must have checked it first: settle_tool against the record,
    // check_and_commit after the installer's checksum. A failed run, one over kSmokeTimeoutMs, or
    // output the parser does not accept all give no version.
    const platform::ChildResult answer =
        platform::run_child(display(tool), {QStringLiteral("--version")}, kSmokeTimeoutMs);
    if (!answer.succeeded()) {
        return std::nullopt;
    }
    return parse(answer.output);
}

// Whether `name` is a file we verified; when anything else is there under
// that name, it is removed unrun and named.
bool keep_if_verified(const ToolPlace& place, const ToolKind& tool, const std::string& name) {
    if (!place.folder.exists(name)) {
        return false;
    }
    // Looked up under tool.name even when `name` is the previous copy, since both copies share one
    // entry name in the record.
    if (place.record.match(place.folder, tool.name, name)) {
        return true;
    }
    const bool removed = place.folder.remove(name);
    place.events.notice(QStringLiteral("%1 is not a %2 that Corvalt verified, so it is not run; %3")
                            .arg(display(place.folder.path_of(name)),
                                 QString::fromStdString(tool.name),
                                 removed ? QStringLiteral("it is removed.")
                                         : QStringLiteral("it cannot be removed.")));
    return false;
}

QByteArray sha256_of(QFile& file) {
    // After a download the position is at the end of the file, and hashing from there would cover
    // no bytes. The result is lowercase hexadecimal, so a sum compared with it must have that
    // form.
    file.seek(0);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(&file);
    return hash.result().toHex();
}

// "9 kB", "34 MB".
QString size_text(qint64 bytes) {
    if (bytes < 1000000) {
        // Kilobytes round up, so 1 byte shows as "1 kB" and 8200 bytes as "9 kB". Megabytes round
        // to the nearest: 34,400,000 bytes show as "34 MB".
        return QStringLiteral("%1 kB").arg((bytes + 999) / 1000);
    }
    return QStringLiteral("%1 MB").arg((bytes + 500000) / 1000000);
}

// Our working copy of `tool`, after the clean-up: a file under its name (or
// its previous copy's) that is not one we verified is removed, unrun, and
// named in the log, so that a file is run only once it matches the record; a
// copy that does not match or no longer starts gives way to the previous
// verified copy. The version in place, if any.
std::optional<QVersionNumber> settle_tool(const ToolPlace& place, const ToolKind& tool) {
    // The previous copy is checked even when the current one turns out to work, so an unverified
    // file under that name is removed either way.
    const bool previous_verified = keep_if_verified(place, tool, tool.previous());
    // Read before the check below, which may remove the file. The notice needs it to tell "was
    // missing" from "does not start any more".
    const bool was_there = place.folder.exists(tool.name);
    if (keep_if_verified(place, tool, tool.name)) {
        if (const auto working = answered_version(place.folder.path_of(tool.name), tool.parse)) {
            return working;
        }
    }
    const auto older = previous_verified
                           ? answered_version(place.folder.path_of(tool.previous()), tool.parse)
                           : std::nullopt;
    // The previous copy moves to the main name, so none is left under its old name until the next
    // commit. If the rename fails the answer is none, although the older copy runs, because
    // callers expect the tool under its main name.
    if (!older || !place.folder.rename(tool.previous(), tool.name)) {
        return std::nullopt;
    }
    place.folder.sync();
    place.events.notice(QStringLiteral("Corvalt's %1 %2; it went back to the previous copy, %1 %3.")
                            .arg(QString::fromStdString(tool.name),
                                 was_there ? QStringLiteral("does not start any more")
                                           : QStringLiteral("was missing"),
                                 older->toString()));
    return older;
}

// What the log makes of a fetch that failed.
InstallOutcome::Cause fetch_cause(const platform::FetchResult& result) {
    if (result.no_connection) {
        return InstallOutcome::NoConnection;
    }
    return result.too_slow ? InstallOutcome::TooSlow : InstallOutcome::Other;
}

// The newest tag at `source`, or why it cannot be learned.
struct Latest {
    std::optional<QString> tag;
    QString error;
    InstallOutcome::Cause cause = InstallOutcome::Other;
};
Latest latest_tag(platform::HttpsFetch& fetch, const ToolSettings& settings,
                  const ReleaseSource& source, const QString& asset) {
    const QUrl asked = latest_asset_url(source.base, asset);
    const platform::FetchResult answer =
        fetch.redirect_target(asked, platform::Deadline{settings.deadline_ms, 0, 0});
    if (!answer.ok) {
        return {std::nullopt, QStringLiteral("cannot reach ") + answer.error, fetch_cause(answer)};
    }
    if (auto tag = tag_from_redirect(source.base, asset, answer.location)) {
        return {tag, QString()};
    }
    return {std::nullopt, QStringLiteral("%1 sent an unexpected address, %2")
                              .arg(asked.toDisplayString(), answer.location.toDisplayString())};
}

InstallOutcome failed(const QString& why,
                      InstallOutcome::Cause cause = InstallOutcome::Cause::Other) {
    return {InstallOutcome::Failed, why, cause};
}

// Why no install from `source` can begin (no official build for this machine,
// a refused address); empty when one can.
QString install_blocker(const ToolSettings& settings, const ReleaseSource& source) {
    return source_refusal(settings, source);
}

// Downloads `url` into `out`, telling the waiting what is going on.
platform::FetchResult download_tool(platform::HttpsFetch& fetch, const QUrl& url, QFile& out,
                                    const QString& what, const ToolPlace& place) {
    const int window = place.settings.deadline_ms;
    // kMinToolRate is per second and the window is in milliseconds, hence the division: a rate of
    // 1000 over a window of 20000 asks for 1000 * 20000 / 1000 = 20000 bytes. Multiplying first
    // keeps windows that are not whole seconds exact.
    const platform::Deadline deadline{0, window, kMinToolRate * window / 1000};
    return fetch.download(
        url, out, kMaxToolBytes, deadline,
        [&](qint64 total) {
            place.events.status(
                total > 0 ? QStringLiteral("Getting %1 (%2)...").arg(what, size_text(total))
                          : QStringLiteral("Getting %1...").arg(what));
        },
        [&](qint64 received, qint64 total) {
            // A total of zero or less gives no fraction to report and would spoil the division;
            // the status text above leaves out the size in the same case.
            if (total > 0) {
                place.events.progress(static_cast<double>(received) / static_cast<double>(total));
            }
        });
}

// The last checks of a staged tool, which has passed its checksum: it starts,
// answers with the version of its tag, and is not older than any copy verified
// here before. Then it is recorded and moved into place, the old copy kept as
// the previous one. False when it is refused (and that told) or cannot be.
bool check_and_commit(const ToolPlace& place, const ToolKind& tool, platform::StagedFile& staged,
                      const QString& tag) {
    const QString name = QString::fromStdString(tool.name);
    // Measured before the first run, so the size and hash recorded below are those of the file as
    // it was staged, not as a run may have left it.
    const auto staged_file = measure(place.folder, staged.staged_name());
    if (!staged_file) {
        return false;
    }
    // Verified: only now may it run.
    const auto version = answered_version(staged.staged_path(), tool.parse);
    if (!version || *version < tool.minimum) {
        place.events.notice(
            version ? QStringLiteral("The new %1 %2 is older than %3; the copy in use stays.")
                          .arg(name, tag, tool.minimum.toString())
                    : QStringLiteral("The new %1 %2 does not start; the copy in use stays.")
                          .arg(name, tag));
        return false;
    }
    // A release signed long ago stays signed: served under a newer tag, or
    // after our copy was removed, it must not take us back.
    const auto offered = tag_version(tag);
    const auto newest = place.record.newest(tool.name);
    const bool mismatch = !offered || *version != *offered;
    // A tag of 2.1.0 on a program that answers 2.0.9 is a mismatch. A tag and answer of 2.0.0 are
    // refused as older once 2.1.0 is on record. A version equal to the newest passes, so the same
    // release can be installed again.
    if (mismatch || (newest && *version < *newest)) {
        place.events.notice(
            QStringLiteral("Refused %1 %2: it says it is version %3, %4; the copy in use stays.")
                .arg(name, tag, version->toString(),
                     mismatch ? QStringLiteral("not the version of its tag")
                              : QStringLiteral("older than %1 %2, which Corvalt had")
                                    .arg(name, newest->toString())));
        return false;
    }
    // Changed in a copy, so that place.record stays as it was when the write fails.
    VerifiedRecord record = place.record;
    record.add(tool.name, VerifiedFile{*version, staged_file->size, staged_file->sha256});
    // The record is written before the file moves. A stop between the two leaves an entry without
    // its file, whereas the other order would leave a file that keep_if_verified does not know and
    // removes.
    if (!record.write(place.folder)) {
        place.events.notice(QStringLiteral("Cannot write Corvalt's record of its tools in %1.")
                                .arg(display(place.folder.path())));
        return false;
    }
    place.record = record;
    // The record keeps the new entry if this fails. A later try with the same version still gets
    // through, because the comparison with the newest refuses just older ones.
    if (!staged.commit(tool.previous())) {
        place.events.notice(staged.error());
        return false;
    }
    return true;
}

}  // namespace

QString display(const std::filesystem::path& path) {
    return QString::fromStdString(path.string());
}

platform::PrivateFolder open_tool_folder(const ToolSettings& settings, bool create,
                                         QString* error) {
    if (!settings.folder_refused.isEmpty()) {
        *error = settings.folder_refused;
        return {};
    }
    QString why;
    platform::PrivateFolder folder =
        platform::PrivateFolder::open(settings.data_home, {"corvalt", "tools"}, create, &why);
    // The folder is returned even when it is not valid, so callers have to test valid(). `error`
    // is written just on a refusal and must not be null.
    if (!folder.valid()) {
        *error =
            QStringLiteral("Corvalt keeps no tools in %1: %2").arg(display(settings.folder), why);
    }
    return folder;
}

std::optional<QByteArray> fetch_small(platform::HttpsFetch& fetch, const QUrl& url,
                                      const ToolSettings& settings, QString* error) {
    QByteArray body;
    QBuffer buffer(&body);
    buffer.open(QIODevice::WriteOnly);
    // The body is held in memory, hence the cap of 1 << 20 = 1,048,576 bytes. On failure whatever
    // arrived is dropped with the buffer.
    const platform::FetchResult result =
        fetch.download(url, buffer, kMaxSumsBytes, platform::Deadline{settings.deadline_ms, 0, 0});
    if (!result.ok) {
        *error = result.error;
        return std::nullopt;
    }
    return body;
}

void name_outside_source(const ReleaseSource& source, const QString& tool,
                         const InstallEvents& events) {
    if (!source.variable.isEmpty()) {
        events.notice(QStringLiteral("Getting %1 from %2, as %3 says.")
                          .arg(tool, source.base.toDisplayString(), source.variable));
    }
}

InstallOutcome install_tool(const ToolPlace& place, platform::HttpsFetch& fetch,
                            const ToolRelease& release) {
    const ToolSettings& settings = place.settings;
    const ToolKind& tool = release.tool;
    const QString name = QString::fromStdString(tool.name);
    if (const QString why = install_blocker(settings, release.source); !why.isEmpty()) {
        return failed(why);
    }
    const auto installed = settle_tool(place, tool);
    const Latest latest = latest_tag(fetch, settings, release.source, release.asset);
    if (!latest.tag) {
        return failed(latest.error, latest.cause);
    }
    const QString tag = *latest.tag;
    const QString shown = release.v_tags && tag.startsWith(QLatin1Char('v')) ? tag.mid(1) : tag;
    const auto offered = tag_version(tag);
    if (installed && *installed >= tool.minimum && (!offered || *offered <= *installed)) {
        return {InstallOutcome::Current, installed->toString()};
    }

    place.events.installing();
    name_outside_source(release.source, name, place.events);
    QString error;
    bool signature_failed = false;
    const auto expected = release.checksum(place, fetch, tag, &error, &signature_failed);
    if (!expected) {
        return failed(error,
                      signature_failed ? InstallOutcome::BadSignature : InstallOutcome::Other);
    }
    // A zip archive has no name in the folder, so a kill leaves nothing of it.
    platform::StagedFile download(place.folder, release.zipped ? tool.name + ".zip" : tool.name);
    if (!download.is_open()) {
        return failed(download.error());
    }
    if (release.zipped) {
        place.folder.remove(download.staged_name());
    }
    const QUrl asset_url = tagged_file_url(release.source.base, tag, release.asset);
    const platform::FetchResult got =
        download_tool(fetch, asset_url, download.file(), name + QLatin1Char(' ') + shown, place);
    if (!got.ok) {
        return failed(got.error, fetch_cause(got));
    }
    if (!download.file().flush() || sha256_of(download.file()) != *expected) {
        place.events.notice(
            QStringLiteral("Refused and deleted %1: it does not match its SHA-256 in %2.")
                .arg(asset_url.toDisplayString(), release.checksum_file));
        return failed(QStringLiteral("the downloaded %1 does not match its checksum").arg(name));
    }
    std::optional<platform::StagedFile> unpacked;
    platform::StagedFile* staged = &download;
    if (release.zipped) {
        staged = &unpacked.emplace(place.folder, tool.name);
        if (!staged->is_open()) {
            return failed(staged->error());
        }
        if (!platform::extract_zip_entry(download.file().handle(), name, staged->file(),
                                         kMaxToolBytes, &error)) {
            place.events.notice(QStringLiteral("Refused and deleted %1: %2.")
                                    .arg(asset_url.toDisplayString(), error));
            return failed(QStringLiteral("cannot unpack %1 %2: %3").arg(name, tag, error));
        }
    }
    if (!staged->finish(true)) {
        return failed(staged->error());
    }
    if (!check_and_commit(place, tool, *staged, tag)) {
        return failed(release.refused.arg(tag));
    }
    return {InstallOutcome::Installed, shown};
}

}  // namespace corvalt::tools
